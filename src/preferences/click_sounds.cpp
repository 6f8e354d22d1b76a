/*
 * Reads the whole click sound resource of the given index into memory with POSIX calls, resolving
 * the path first and reporting a failure with the path and the errno text.
 */
#include "preferences/click_sounds.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zizo {

std::expected<std::vector<uint8_t>, std::string> read_click_sound(const host::PathResolver& paths,
                                                                  std::size_t index) {
  auto path = paths.resolve_resource("resources/click-" + std::to_string(index) + ".wav");
  if (!path) return std::unexpected(path.error());
  auto failed = [&] {
    return std::unexpected("failed to read " + path->string() + ": " + std::strerror(errno));
  };
  const int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failed();
  std::vector<uint8_t> bytes;
  uint8_t buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      // A read cut short by a signal is retried rather than reported.
      if (errno == EINTR) continue;
      // The message is built before close() so errno still holds the read's error.
      auto error = failed();
      ::close(fd);
      return error;
    }
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  ::close(fd);
  return bytes;
}

}  // namespace zizo
