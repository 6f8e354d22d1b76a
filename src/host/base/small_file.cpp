#include "host/base/small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/base/whole_buffer.h"

namespace host {

std::optional<std::string> read_small_file(const std::filesystem::path& path,
                                           std::size_t max_bytes) {
  // The type is tested before the open, so a device is never opened, and again on the open file,
  // in case the name was swapped between the two. O_NONBLOCK keeps the open of a FIFO from
  // waiting for a writer.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> text;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::size_t>(st.st_size) <= max_bytes)
    text = read_all(fd, max_bytes);  // bounded again, in case it grew since the test above
  ::close(fd);
  return text;
}

}  // namespace host
