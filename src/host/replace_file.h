#pragma once
// Replaces a file's content all at once: the bytes go to a temporary file beside it, which is
// flushed and renamed over the old one, so a crash midway leaves either the old or the new
// content, never an empty or cut-short file. A file that existed keeps its permission bits; a new
// one gets 0666 less the file-creation mask. A symbolic link is followed, dangling or not, and
// its target replaced; the link stays. Whatever is there and is not a regular file (a device, a
// pipe, a folder, behind a link or not) is left alone and the write fails. The directory must
// exist. Any thread.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace host {

std::expected<void, std::string> replace_file(const std::filesystem::path& path,
                                              std::string_view bytes);

// Removes the temporary files that replace_file left beside `path` in processes that ended
// before they could rename them (a crash, a kill, a full disk); those of a running process stay.
void remove_stale_temporaries(const std::filesystem::path& path);

}  // namespace host
