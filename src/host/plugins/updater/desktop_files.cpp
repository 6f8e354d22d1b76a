/*
 * Brings an installed bundle's menu entry and icons under the install prefix in line with the
 * files the bundle carries, then has the desktop refresh its caches of them. refresh_desktop_files
 * drives the work: install_prefix and the bundle's owner decide whether there is anything to do,
 * bundle_identifier names the files, entry_for_launcher rewrites the entry's Exec, and icon_sizes
 * maps each icon to its theme folders. open_folder and put_file write each result through
 * descriptors opened from the prefix. run_tool and run then start the cache tools found in
 * DesktopFileTools::dirs, and a tool's standard error becomes the failure text.
 */
#include "host/plugins/updater/desktop_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <plist/plist.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <regex>
#include <utility>

#include "host/base/small_file.h"
#include "host/base/utf8.h"
#include "host/base/whole_buffer.h"

// The calling process's environment, passed unchanged to each tool that run starts.
extern char** environ;

namespace host::updater {
namespace fs = std::filesystem;
namespace {

// The largest icon read from the bundle (16 MiB), given to read_small_file as its limit for each
// icon.
constexpr std::size_t kIconLimit = 16 << 20;

// Reads errno when it is called, so it must come before any other call that could change errno.
std::string system_error(const std::string& what) { return what + ": " + std::strerror(errno); }

// Owns one descriptor and closes it on destruction; -1 means none. Move assignment swaps, so the
// descriptor it held passes to the source and is closed when that object goes, as when open_folder
// steps to the next folder or run drops the pipe's write end.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd, o.fd);
    return *this;
  }
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// The bundle's CFBundleIdentifier, when it is a plain file name.
std::expected<std::string, std::string> bundle_identifier(const fs::path& bundle) {
  const fs::path plist_path = bundle / "Contents" / "Info.plist";
  auto data = read_small_file(plist_path);
  if (!data) return std::unexpected("cannot read " + plist_path.string());
  plist_t root = nullptr;
  // A parse failure leaves root null, which falls through to the empty id and the error below;
  // unique_ptr calls plist_free only for a non-null root.
  plist_from_memory(data->data(), static_cast<uint32_t>(data->size()), &root);
  std::unique_ptr<void, decltype(&plist_free)> owned(root, &plist_free);
  std::string id;
  if (root && plist_get_node_type(root) == PLIST_DICT) {
    plist_t node = plist_dict_get_item(root, "CFBundleIdentifier");
    if (node && plist_get_node_type(node) == PLIST_STRING) {
      char* value = nullptr;
      plist_get_string_val(node, &value);
      if (value) id = value;
      std::free(value);
    }
  }
  // The id becomes a file name (<id>.desktop, <id>.png), so only letters, digits, '.', '_' and '-'
  // pass and a leading '.' is refused: "org.demo.Viewer" passes, while "a/b", "..", ".hidden" or
  // an empty id do not.
  const bool plain =
      !id.empty() && id.front() != '.' && std::all_of(id.begin(), id.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '_' || c == '-';
      });
  if (!plain) return std::unexpected(plist_path.string() + " names no usable CFBundleIdentifier");
  return id;
}

// The folder `names` below `base`, each made (0755) where missing. A link on the way is followed
// only out of a folder that no other account could have put it in (ours or root's, closed to
// group and others), as a user's ~/.local/share may be one.
std::expected<Fd, std::string> open_folder(int base, const fs::path& base_path,
                                           const std::vector<std::string>& names) {
  // Works on a duplicate so the caller's base descriptor stays open; each folder is opened
  // relative to the one before, not by its full path.
  Fd at(::dup(base));
  fs::path path = base_path;
  for (const std::string& name : names) {
    path /= name;
    // An existing entry is accepted whatever it is; the openat below, with O_DIRECTORY, then fails
    // for one that is not a folder.
    if (::mkdirat(at.fd, name.c_str(), 0755) != 0 && errno != EEXIST)
      return std::unexpected(system_error("cannot make " + path.string()));
    struct stat st;
    // Checks the folder being searched, not the entry in it: when that folder is ours or root's
    // and not writable by group or others, a link in it is followed; otherwise O_NOFOLLOW makes
    // opening a link fail.
    const bool closed = ::fstat(at.fd, &st) == 0 && (st.st_uid == ::geteuid() || st.st_uid == 0) &&
                        (st.st_mode & 022) == 0;
    Fd next(::openat(at.fd, name.c_str(),
                     O_RDONLY | O_DIRECTORY | O_CLOEXEC | (closed ? 0 : O_NOFOLLOW)));
    if (next.fd < 0) return std::unexpected(system_error("cannot open " + path.string()));
    // The previous folder's descriptor moves into next and is closed at the end of this iteration.
    at = std::move(next);
  }
  return at;
}

// Puts `bytes` at `name` in the folder as a new file renamed over the old entry (a link is
// replaced, not followed). Skips a regular 0644 file that holds them already.
std::expected<void, std::string> put_file(int dir, const fs::path& dir_path,
                                          const std::string& name, std::string_view bytes) {
  const fs::path path = dir_path / name;
  struct stat st;
  // Skips only when the entry is a regular file (not a link) with mode exactly 0644 and the same
  // size, and its contents read back equal; any mismatch rewrites it.
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
      (st.st_mode & 07777) == 0644 && static_cast<std::size_t>(st.st_size) == bytes.size()) {
    Fd old(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (old.fd >= 0 && read_all(old.fd, bytes.size()) == bytes) return {};
  }
  // The process id plus a counter shared by all calls keeps temporary names apart between
  // concurrent callers and processes; O_EXCL refuses a name that already exists instead of reusing
  // it.
  static std::atomic<unsigned> counter{0};
  const std::string temp =
      "." + name + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  Fd out(::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (out.fd < 0) return std::unexpected(system_error("cannot write " + path.string()));
  // The mode the install gives, whatever the file-creation mask.
  bool ok = ::fchmod(out.fd, 0644) == 0 && write_all(out.fd, bytes) && ::fsync(out.fd) == 0;
  // Takes the descriptor out of Fd so it is closed once, here, and a failing close counts as a
  // failed write.
  const int fd = std::exchange(out.fd, -1);
  ok = ::close(fd) == 0 && ok;
  // The data was synced before the rename, so the name switches only to complete contents;
  // renameat replaces a link at the name instead of writing through it.
  ok = ok && ::renameat(dir, temp.c_str(), dir, name.c_str()) == 0;
  if (!ok) {
    // The message is built before unlinkat, which could change errno.
    auto error = system_error("cannot write " + path.string());
    ::unlinkat(dir, temp.c_str(), 0);
    return std::unexpected(error);
  }
  return {};
}

// The theme folders an icon of the bundle serves: "32x32.png" is 32x32; "128x128@2x.png" is
// 128x128 at scale 2 and also 256x256.
std::vector<std::string> icon_sizes(const std::string& file) {
  // At most four digits per side, so stoi cannot overflow.
  static const std::regex pattern(R"(^([0-9]{1,4})x([0-9]{1,4})(@2x)?\.png$)");
  std::smatch m;
  if (!std::regex_match(file, m, pattern)) return {};
  // Leading zeros are dropped: "032x32.png" serves the 32x32 folder.
  const int w = std::stoi(m[1]), h = std::stoi(m[2]);
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  if (!m[3].matched) return {size};
  return {std::to_string(2 * w) + "x" + std::to_string(2 * h), size + "@2"};
}

// What run reports once the program has started: whether it exited normally with status 0 (death
// by a signal counts as failure) and everything it wrote to standard error.
struct Outcome {
  bool exited_zero = false;
  std::string err;
};

// Runs `args` (args[0] an absolute path, no shell) with an empty standard input and standard
// output discarded; collects standard error. The error is the system's text when it cannot start.
std::expected<Outcome, std::string> run(const std::vector<std::string>& args) {
  // argv needs mutable char pointers, so they point into a local copy.
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  int pipefd[2] = {-1, -1};
  // O_CLOEXEC keeps both pipe ends out of the child; the dup2 onto descriptor 2 makes a copy
  // without that flag, so only the child's standard error reaches the pipe.
  if (::pipe2(pipefd, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
  Fd read_end(pipefd[0]), write_end(pipefd[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, write_end.fd, 2);
  pid_t pid;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number instead of setting errno.
  if (rc != 0) return std::unexpected(std::string(std::strerror(rc)));
  // Closes the parent's write end; without this, read would never see end of file after the child
  // exits.
  write_end = Fd();
  Outcome outcome;
  char buf[4096];
  // Reads until end of file, retrying on EINTR; any other read error stops collecting, and the
  // child is still reaped.
  while (true) {
    const ssize_t n = ::read(read_end.fd, buf, sizeof buf);
    if (n > 0) {
      outcome.err.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  int status = 0;
  // Reaps the child once its output has closed, retrying on EINTR.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  outcome.exited_zero = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return outcome;
}

// Strips whitespace at both ends; an empty or all-whitespace string becomes empty.
std::string trim(std::string s) {
  const char* space = " \t\n\r\f\v";
  const size_t a = s.find_first_not_of(space);
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(space) - a + 1);
}

// A freedesktop tool where the system has it; an error only when it fails.
std::expected<void, std::string> run_tool(const DesktopFileTools& tools, const std::string& name,
                                          std::vector<std::string> args) {
  // The first folder that holds a regular, executable file of that name wins; when none does, the
  // call succeeds without running anything.
  for (const fs::path& dir : tools.dirs) {
    const fs::path tool = dir / name;
    struct stat st;
    if (::stat(tool.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(tool.c_str(), X_OK) != 0)
      continue;
    // The tool's full path becomes argv[0], as run requires.
    args.insert(args.begin(), tool.string());
    auto outcome = run(args);
    if (!outcome) return std::unexpected("failed to run " + name + ": " + outcome.error());
    // On a nonzero exit or a signal, the error is the tool's standard error, made valid UTF-8 and
    // trimmed.
    if (!outcome->exited_zero) return std::unexpected(trim(utf8_lossy(outcome->err)));
    return {};
  }
  return {};
}

}  // namespace

// Expects <prefix>/lib/<program>/<bundle>: for "/usr/lib/viewer/Viewer.app" and program "viewer"
// the prefix is "/usr". Any other layout, or a path ending in a separator (empty filename), gives
// none.
std::optional<fs::path> install_prefix(const fs::path& bundle, std::string_view program) {
  const fs::path home = bundle.parent_path();
  const fs::path lib = home.parent_path();
  if (bundle.filename().empty() || home.filename() != program || lib.filename() != "lib")
    return std::nullopt;
  return lib.parent_path();
}

std::expected<std::string, std::string> entry_for_launcher(std::string_view entry,
                                                           const fs::path& launcher) {
  std::string exec = launcher.string();
  // A line break would end the Exec line and begin another key, so such a path is refused.
  if (exec.find_first_of("\n\r") != std::string::npos)
    return std::unexpected("a menu entry cannot name " + exec);
  // Quoted where the path holds a reserved character; then escaped as a string value.
  if (exec.find_first_of(" \t\"'\\><~|&;$*?#()`[]") != std::string::npos) {
    // Inside double quotes, '"', '`', '$' and '\' take a backslash, and then every backslash is
    // doubled for the string value: /opt/a$b becomes "/opt/a\$b", then "/opt/a\\$b".
    std::string quoted = "\"";
    for (char c : exec) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
      quoted += c;
    }
    quoted += '"';
    exec.clear();
    for (char c : quoted) {
      if (c == '\\') exec += '\\';
      exec += c;
    }
  }
  std::string escaped;
  // '%' starts a field code in Exec, so each one is doubled, quoted or not: /opt/50%/x becomes
  // /opt/50%%/x.
  for (char c : exec) {
    if (c == '%') escaped += '%';
    escaped += c;
  }
  std::string out;
  bool main_group = false;
  size_t start = 0;
  while (start < entry.size()) {
    size_t end = entry.find('\n', start);
    if (end == std::string_view::npos) end = entry.size();
    std::string_view line = entry.substr(start, end - start);
    // A group header switches the state, so Exec lines in other groups, such as actions, are kept
    // as they are.
    if (line.starts_with("[")) main_group = line == "[Desktop Entry]";
    if (main_group && line.starts_with("Exec=")) {
      out += "Exec=" + escaped;
    } else {
      out += line;
    }
    // Puts back each newline the input had, so a missing final newline stays missing.
    if (end < entry.size()) out += '\n';
    start = end + 1;
  }
  return out;
}

std::expected<void, std::string> refresh_desktop_files(const fs::path& bundle,
                                                       std::string_view program,
                                                       const DesktopFileTools& tools) {
  const auto prefix = install_prefix(bundle, program);
  // A bundle outside an install layout, such as one in a build folder, is not an error.
  if (!prefix) return {};
  struct stat st;
  if (::stat(bundle.c_str(), &st) != 0)
    return std::unexpected(system_error("cannot read " + bundle.string()));
  if (st.st_uid != ::geteuid()) return {};
  auto id = bundle_identifier(bundle);
  if (!id) return std::unexpected(id.error());
  const fs::path resources = bundle / "Contents" / "Resources";
  // Every folder below is opened from this descriptor, so the prefix path is resolved only once.
  Fd root(::open(prefix->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.fd < 0) return std::unexpected(system_error("cannot open " + prefix->string()));

  // A bundle without <id>.desktop skips the entry; its icons are still refreshed.
  if (auto entry = read_small_file(resources / (*id + ".desktop"))) {
    auto text = entry_for_launcher(*entry, *prefix / "bin" / program);
    if (!text) return std::unexpected(text.error());
    auto dir = open_folder(root.fd, *prefix, {"share", "applications"});
    if (!dir) return std::unexpected(dir.error());
    if (auto ok = put_file(dir->fd, *prefix / "share" / "applications", *id + ".desktop", *text);
        !ok)
      return ok;
  }

  std::vector<std::string> icons;
  std::error_code ec;
  // A missing or unreadable icons folder, or an error while listing, just ends the listing; names
  // that icon_sizes rejects are skipped.
  for (fs::directory_iterator it(resources / "icons", ec), end; !ec && it != end; it.increment(ec))
    if (!icon_sizes(it->path().filename().string()).empty())
      icons.push_back(it->path().filename().string());
  // Sorted so icons are written in a fixed order, whatever order the listing gives.
  std::sort(icons.begin(), icons.end());
  for (const std::string& icon : icons) {
    auto bytes = read_small_file(resources / "icons" / icon, kIconLimit);
    // Each matched icon must be readable within kIconLimit, or the whole refresh fails; files
    // already written stay in place.
    if (!bytes) return std::unexpected("cannot read " + (resources / "icons" / icon).string());
    for (const std::string& size : icon_sizes(icon)) {
      // Opened again for each size; any missing folder along the theme path is made with mode
      // 0755.
      auto dir = open_folder(root.fd, *prefix, {"share", "icons", "hicolor", size, "apps"});
      if (!dir) return std::unexpected(dir.error());
      const fs::path dir_path = *prefix / "share" / "icons" / "hicolor" / size / "apps";
      if (auto ok = put_file(dir->fd, dir_path, *id + ".png", *bytes); !ok) return ok;
    }
  }

  // A theme without a cache is read from its folders; none is made where there was none.
  const fs::path theme = *prefix / "share" / "icons" / "hicolor";
  // lstat, so a link named icon-theme.cache does not count as a cache.
  if (::lstat((theme / "icon-theme.cache").c_str(), &st) == 0 && S_ISREG(st.st_mode))
    if (auto ok = run_tool(tools, "gtk-update-icon-cache", {"-q", "-t", "-f", theme.string()}); !ok)
      return ok;
  const fs::path applications = *prefix / "share" / "applications";
  // Without an applications folder, update-desktop-database is not run.
  if (::stat(applications.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  return run_tool(tools, "update-desktop-database", {"-q", applications.string()});
}

}  // namespace host::updater
