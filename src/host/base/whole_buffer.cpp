/*
 * Loops over read and write until the whole buffer has moved, retrying after EINTR and reporting
 * any other failure through errno.
 */
#include "host/base/whole_buffer.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace host {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;  // nothing taken: going on would never end
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<std::string> read_all(int fd, std::size_t max_bytes) {
  std::string text;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return text;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    // Subtracting instead of adding cannot overflow even at the default maximum; with max 10, 8
    // bytes held and 4 more read, 4 > 2 fails with EFBIG and the text read so far is dropped.
    if (static_cast<std::size_t>(n) > max_bytes - text.size()) {
      errno = EFBIG;
      return std::nullopt;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace host
