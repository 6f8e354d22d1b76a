/*
 * Reads one bundled click sound whole, resolving its resource path and turning open or read
 * failures into text.
 */
#include "sound/click_sounds.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/base/whole_buffer.h"

namespace zizo {

std::expected<std::vector<uint8_t>, std::string> read_click_sound(const host::PathResolver& paths,
                                                                  std::size_t index) {
  auto path = paths.resolve_resource("resources/click-" + std::to_string(index) + ".wav");
  if (!path) return std::unexpected(path.error());
  // The message reads errno when it is built, so it must be made before close can change errno.
  auto failed = [&] {
    return std::unexpected("failed to read " + path->string() + ": " + std::strerror(errno));
  };
  const int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failed();
  auto text = host::read_all(fd);
  if (!text) {
    // The error is built before the descriptor is closed so it names the read failure.
    auto error = failed();
    ::close(fd);
    return error;
  }
  ::close(fd);
  return std::vector<uint8_t>(text->begin(), text->end());
}

}  // namespace zizo
