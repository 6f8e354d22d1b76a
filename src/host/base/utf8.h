#pragma once
// UTF-8 checks shared by the host and the program. Any thread.
#include <cstddef>
#include <string>
#include <string_view>

namespace host {

bool is_valid_utf8(std::string_view text);
// Every invalid sequence replaced by U+FFFD (one for each maximal invalid subpart).
std::string utf8_lossy(std::string_view text);

}  // namespace host
