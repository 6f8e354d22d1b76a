#pragma once
// Where a "sqlite:<path>" URL puts its database file. A relative path is taken below the
// application configuration directory; a ".." component is refused. A URL that the program
// itself named (the journal URL) may name an absolute path, which stands for itself, and its
// file may be a link that leads anywhere: only the user can have put either there. A URL that
// only a page names must stay in the directory: an absolute path, or a link that points out of
// it, is refused.
#include <expected>
#include <filesystem>
#include <string>

namespace host::sql {

// Checks the URL's kind, creates `config_dir` (with its parents, each open to the user alone
// when it is made) and answers the file's path, with its links resolved. Only the directory
// itself is created; a subdirectory named in the path must exist already. A FIFO, socket or device
// is refused, since opening one could block or read without end.
std::expected<std::filesystem::path, std::string> database_path(
    const std::string& url, const std::expected<std::filesystem::path, std::string>& config_dir,
    bool program_named);

}  // namespace host::sql
