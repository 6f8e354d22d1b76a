#pragma once
// Writing a whole buffer to a file descriptor, as one short write may not. Any thread.
#include <string_view>

namespace host {

// Writes all of `bytes`, going on after interruptions. False on failure, with errno saying why.
bool write_all(int fd, std::string_view bytes);

}  // namespace host
