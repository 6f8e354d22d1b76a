#include "host/plugins/sql/database_path.h"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "host/base/private_directory.h"

namespace host::sql {
namespace {

namespace fs = std::filesystem;

// `path` with every link among its existing components replaced by what it points to, and "."
// and ".." applied to the resolved parts. Components that do not exist yet are kept as they
// stand. Fails on a loop of links.
std::expected<fs::path, std::string> resolve_links(const fs::path& path) {
  std::vector<fs::path> pending(path.begin(), path.end());
  std::reverse(pending.begin(), pending.end());
  fs::path out;
  int links = 0;
  bool missing = false;  // once a component is absent, nothing below it can be a link
  while (!pending.empty()) {
    fs::path part = std::move(pending.back());
    pending.pop_back();
    if (part == "/" || part.has_root_directory()) {
      out = part;
      continue;
    }
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      out = out.parent_path();
      continue;
    }
    fs::path next = out / part;
    if (!missing) {
      struct stat st;
      if (::lstat(next.c_str(), &st) != 0) {
        missing = true;
      } else if (S_ISLNK(st.st_mode)) {
        if (++links > 40) return std::unexpected("too many levels of links in " + path.string());
        std::error_code ec;
        const fs::path target = fs::read_symlink(next, ec);
        if (ec)
          return std::unexpected("cannot read the link " + next.string() + ": " + ec.message());
        std::vector<fs::path> parts(target.begin(), target.end());
        for (auto it = parts.rbegin(); it != parts.rend(); ++it) pending.push_back(*it);
        continue;  // `out` stays the link's directory, or the target's root resets it
      }
    }
    out = std::move(next);
  }
  return out;
}

bool is_below(const fs::path& path, const fs::path& dir) {
  auto p = path.begin();
  for (auto d = dir.begin(); d != dir.end(); ++d, ++p) {
    if (d->empty()) continue;  // a trailing separator of `dir`
    if (p == path.end() || *p != *d) return false;
  }
  return p != path.end();
}

}  // namespace

std::expected<fs::path, std::string> database_path(
    const std::string& url, const std::expected<fs::path, std::string>& config_dir,
    bool program_named) {
  const size_t colon = url.find(':');
  // A NUL would cut the path short at the file system, so such a URL names no file at all.
  if (colon == std::string::npos || url.compare(0, colon, "sqlite") != 0 ||
      url.find('\0') != std::string::npos)
    return std::unexpected("invalid connection url: " + url);
  const fs::path rest(url.substr(colon + 1));
  if (rest.is_absolute() && !program_named)
    return std::unexpected(
        "the database path must be relative to the application "
        "configuration directory: " +
        url);
  for (const fs::path& part : rest)
    if (part == "..")
      return std::unexpected(
          "the database path leaves the application configuration "
          "directory: " +
          url);
  if (!config_dir)
    return std::unexpected("unable to find the application configuration directory: " +
                           config_dir.error());
  if (auto made = host::create_private_directories(*config_dir); !made)
    return std::unexpected("unable to create the application configuration directory " +
                           config_dir->string() + ": " + made.error());
  std::error_code ec;

  fs::path file = rest.is_absolute() ? rest : *config_dir / rest;
  if (!rest.is_absolute()) {
    // Judged on where the links lead, against the directory as the file system has it.
    auto base = resolve_links(fs::absolute(*config_dir, ec));
    auto resolved = resolve_links(fs::absolute(file, ec));
    if (!base) return std::unexpected(base.error());
    if (!resolved) return std::unexpected(resolved.error());
    const bool is_dir_itself = rest.empty() || rest == ".";
    // The user's own links may lead the program's journal anywhere (a synced folder); only the
    // page's databases are held to the directory.
    if (!program_named && !is_dir_itself && !is_below(*resolved, *base))
      return std::unexpected(
          "the database path leaves the application configuration "
          "directory: " +
          url);
    file = is_dir_itself ? file : *resolved;
  }
  struct stat st;
  if (::stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
    return std::unexpected("the database path is not a regular file: " + file.string());
  return file;
}

}  // namespace host::sql
