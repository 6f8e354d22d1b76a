#pragma once
#include <string>

namespace zizo {

inline constexpr const char* kDefaultDbUrl = "sqlite:moods.db";

// The journal URL: QUELTO_DB_URL verbatim when it is set to valid UTF-8 (the empty text
// included), otherwise "sqlite:moods.db". Reads the environment on every call. Any thread.
std::string resolve_db_url();

}  // namespace zizo
