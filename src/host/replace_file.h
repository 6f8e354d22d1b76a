#pragma once
// Replaces a file's content all at once: the bytes go to a temporary file beside it, which is
// flushed and renamed over the old one, so a crash midway leaves either the old or the new
// content, never an empty or cut-short file. A file that existed keeps its permission bits; a new
// one gets 0666 less the file-creation mask. A symbolic link is followed and its target replaced.
// The directory must exist. Any thread.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace host {

std::expected<void, std::string> replace_file(const std::filesystem::path& path,
                                              std::string_view bytes);

}  // namespace host
