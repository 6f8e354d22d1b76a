#pragma once
// Turns a path that a page asks to write into the one place the write would really land, so the
// scope check and the write look at the same file. Safe from any thread.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace host {

// The absolute path with "." and repeated separators removed and every symbolic link of its
// existing part resolved (the file itself too, when it is a link to an existing file). Refused:
// an empty or relative path, any ".." component, a path that names no file (ends in a
// separator). The target itself need not exist.
std::expected<std::filesystem::path, std::string> resolve_write_target(std::string_view path);

}  // namespace host
