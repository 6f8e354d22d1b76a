#pragma once
// Where a "sqlite:<path>" URL puts its database file. A relative path is taken below the
// application configuration directory and must stay there: a ".." component, or a link that
// points out of the directory, is refused. An absolute path stands for itself, but only for a URL
// that the program itself named (the journal URL); a page cannot name one.
#include <expected>
#include <filesystem>
#include <string>

namespace host::sql {

// Checks the URL's kind, creates `config_dir` (with its parents, each open to the user alone
// when it is made) and answers the file's path, with its links resolved. Only the directory itself is created; a subdirectory named in the
// path must exist already. A FIFO, socket or device is refused, since opening one could block
// or read without end.
std::expected<std::filesystem::path, std::string> database_path(
    const std::string& url, const std::expected<std::filesystem::path, std::string>& config_dir,
    bool absolute_allowed);

}  // namespace host::sql
