#include "host/base/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <optional>

#include "host/base/whole_buffer.h"

namespace host {
namespace {

std::string system_error(const std::string& what, const std::filesystem::path& path) {
  return what + " " + path.string() + ": " + std::strerror(errno);
}

// The file a write to `path` lands in: a symbolic link is followed, also when its target does
// not exist yet, so the link itself is never replaced by a plain file.
std::filesystem::path write_target(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  fs::path target = path;
  for (int hops = 0; hops < 40; ++hops) {  // the system's own bound on a chain of links
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(target, ec))) break;
    fs::path next = fs::read_symlink(target, ec);
    if (ec) break;
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return target.lexically_normal();
}

constexpr std::string_view kTempInfix = ".tmp-";

// ".<name>.tmp-<pid>-<n>" beside the target.
std::string temp_prefix(const std::filesystem::path& target) {
  return "." + target.filename().string() + std::string(kTempInfix);
}

// The writing process of a temporary name, when the name is one of ours.
std::optional<pid_t> temp_owner(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return std::nullopt;
  name.remove_prefix(prefix.size());
  const auto dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == name.size()) return std::nullopt;
  auto digits = [](std::string_view d) {
    return d.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (!digits(name.substr(0, dash)) || !digits(name.substr(dash + 1))) return std::nullopt;
  pid_t pid = 0;
  auto [end, err] = std::from_chars(name.data(), name.data() + dash, pid);
  if (err != std::errc() || end != name.data() + dash || pid <= 0) return std::nullopt;
  return pid;
}

bool process_alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

void remove_stale_temporaries(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  const fs::path target = write_target(path);
  const std::string prefix = temp_prefix(target);
  std::error_code ec;
  for (fs::directory_iterator it(target.parent_path(), ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    auto owner = temp_owner(name, prefix);
    if (!owner || process_alive(*owner)) continue;
    // Only plain files: a link or directory of that name was not made by replace_file.
    std::error_code type_ec;
    if (!fs::is_regular_file(fs::symlink_status(it->path(), type_ec))) continue;
    fs::remove(it->path(), type_ec);
  }
}

std::expected<void, std::string> replace_file(const std::filesystem::path& path,
                                              std::string_view bytes, FileAccess access) {
  namespace fs = std::filesystem;
  const fs::path target = write_target(path);
  struct stat old_status;
  const bool existed = ::stat(target.c_str(), &old_status) == 0;
  // Renamed over a device or a FIFO, the file would take its place in the system.
  if (existed && !S_ISREG(old_status.st_mode))
    return std::unexpected("cannot replace " + target.string() + ": not a regular file");
  static std::atomic<unsigned> counter{0};
  const fs::path temp = target.parent_path() / (temp_prefix(target) + std::to_string(::getpid()) +
                                                "-" + std::to_string(counter++));
  const bool private_file = access == FileAccess::kPrivate;
  // Private from its creation: no moment in which another account could open it.
  const int fd =
      ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, private_file ? 0600 : 0666);
  if (fd < 0) return std::unexpected(system_error("cannot create", temp));
  std::string error;
  if (existed) {
    const mode_t kept = old_status.st_mode & (private_file ? 07700 : 07777);
    if (::fchmod(fd, kept) != 0) error = system_error("cannot set the mode of", temp);
  }
  if (error.empty() && !write_all(fd, bytes)) error = system_error("cannot write", temp);
  if (error.empty() && ::fsync(fd) != 0) error = system_error("cannot flush", temp);
  if (::close(fd) != 0 && error.empty()) error = system_error("cannot close", temp);
  if (error.empty() && ::rename(temp.c_str(), target.c_str()) != 0)
    error = system_error("cannot replace", target);
  if (!error.empty()) {
    ::unlink(temp.c_str());
    return std::unexpected(error);
  }
  return {};
}

}  // namespace host
