/*
 * Implements replace_file with POSIX calls. The bytes go to a uniquely named hidden file beside
 * the target, which takes the old file's permission bits and is flushed, closed and renamed over
 * the target. On any failure the temporary is unlinked and the first error is returned, with its
 * path and the errno text.
 */
#include "host/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace host {
namespace {

// Reads errno, so it must run right after the call that failed.
std::string system_error(const std::string& what, const std::filesystem::path& path) {
  return what + " " + path.string() + ": " + std::strerror(errno);
}

// Loops over short writes and retries on EINTR. Any other error returns false with errno left set.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::expected<void, std::string> replace_file(const std::filesystem::path& path,
                                              std::string_view bytes) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path target = path;
  // A symlink is resolved so that the rename replaces the file it points to and not the link. If
  // resolving fails, the link's own path is the target.
  if (fs::is_symlink(fs::symlink_status(path, ec))) {
    if (auto resolved = fs::weakly_canonical(path, ec); !ec) target = resolved;
  }
  static std::atomic<unsigned> counter{0};
  // The pid plus a per-process counter keep names apart across processes and threads, for example
  // ".data.tmp-4242-0". O_EXCL makes a name clash fail instead of reusing a file.
  const fs::path temp =
      target.parent_path() / ("." + target.filename().string() + ".tmp-" +
                              std::to_string(::getpid()) + "-" + std::to_string(counter++));
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(system_error("cannot create", temp));
  std::string error;
  struct stat old_status;
  // Mode bits are copied only from an existing regular file. When stat fails, the new file keeps
  // 0666 less the umask.
  if (::stat(target.c_str(), &old_status) == 0 && S_ISREG(old_status.st_mode) &&
      ::fchmod(fd, old_status.st_mode & 07777) != 0)
    error = system_error("cannot set the mode of", temp);
  if (error.empty() && !write_all(fd, bytes)) error = system_error("cannot write", temp);
  if (error.empty() && ::fsync(fd) != 0) error = system_error("cannot flush", temp);
  // close runs even after an earlier error, so the descriptor is not leaked. Its own error is
  // reported only when nothing failed before it.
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
