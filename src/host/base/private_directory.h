#pragma once
// The application's own folders hold the journal and the preferences: a folder the program
// creates for them is open to the user alone (0700), its missing parents too, as the XDG base
// directory rules ask. A folder that exists keeps its mode: the program loosens nothing and
// overrides no choice of the user's. Any thread.
#include <expected>
#include <filesystem>
#include <string>

namespace host {

// Creates `dir` with its missing parents; succeeds when it exists as a directory (a link to one
// counts) afterwards. The error is the reason, led by the parent's path when a parent failed.
std::expected<void, std::string> create_private_directories(const std::filesystem::path& dir);

}  // namespace host
