#pragma once
// Reading and writing a whole buffer through a file descriptor, as one short read or write may
// not do it all. Any thread.
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace host {

// Writes all of `bytes`, going on after interruptions. False on failure, with errno saying why.
bool write_all(int fd, std::string_view bytes);

// Reads to the end of the file, going on after interruptions. Nothing on failure, with errno
// saying why, or when more than `max_bytes` come (errno EFBIG).
std::optional<std::string> read_all(
    int fd, std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

}  // namespace host
