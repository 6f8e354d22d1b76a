#pragma once
// Where a "sqlite:<path>" URL puts its database file: a relative path below the application
// configuration directory, an absolute path as it stands.
#include <expected>
#include <filesystem>
#include <string>

namespace host::sql {

// Checks the URL's kind, creates `config_dir` (with its parents) and answers the file's path.
// Only the directory itself is created; a subdirectory named in the path must exist already.
std::expected<std::filesystem::path, std::string> database_path(
    const std::string& url, const std::expected<std::filesystem::path, std::string>& config_dir);

}  // namespace host::sql
