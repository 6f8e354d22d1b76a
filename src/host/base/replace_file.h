#pragma once
// Replaces a file's content all at once: the bytes go to a temporary file beside it, which is
// flushed and renamed over the old one, so a crash midway leaves either the old or the new
// content, never an empty or cut-short file. A symbolic link is followed, dangling or not, and
// its target replaced; the link stays; a target that is no regular file (a device, a FIFO) is
// left alone and the write fails. The directory must exist. Any thread.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace host {

// Who may read the file.
enum class FileAccess {
  // A new file gets 0666 less the file-creation mask; a file that existed keeps its bits.
  kShared,
  // Only the user: a new file gets 0600, a file that existed keeps its bits less any of the
  // group's and others' (what the user made stricter stays so).
  kPrivate,
};

std::expected<void, std::string> replace_file(const std::filesystem::path& path,
                                              std::string_view bytes,
                                              FileAccess access = FileAccess::kShared);

// Removes the temporary files that replace_file left beside `path` in processes that ended
// before they could rename them (a crash, a kill, a full disk); those of a running process stay.
void remove_stale_temporaries(const std::filesystem::path& path);

}  // namespace host
