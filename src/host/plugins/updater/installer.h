#pragma once
// Installs an update package (a gzip-compressed tar of one top-level bundle directory) over the
// bundle at `bundle`. The current bundle is only ever moved aside, and goes back when the new one
// cannot be put in its place. Blocking: run it on the blocking pool, one installation at a time.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace host::updater {

struct InstallOptions {
  // The command that gains administrator rights when the bundle's folder is not writable; it
  // is given a program and its arguments.
  std::vector<std::string> elevate = {"pkexec"};
};

// Unpacks `package` below `dir` (which exists), dropping every entry's first path component.
// Entries that would land outside `dir` (absolute paths, "..") are refused, and so are symbolic
// and hard links that lead out of it, judged by where they finally lead on disk. A hard link is
// made to its target inside the tree, or becomes a copy of it where no link can be made.
std::expected<void, std::string> unpack_package(std::string_view package,
                                                const std::filesystem::path& dir);

std::expected<void, std::string> install_package(std::string_view package,
                                                 const std::filesystem::path& bundle,
                                                 const InstallOptions& options = {});

// With administrator rights: moves `bundle` to `aside`, `fresh` to `bundle`, and `aside` back
// when that fails. Paths go as separate arguments; the script text is fixed.
std::expected<void, std::string> privileged_replace(const std::filesystem::path& bundle,
                                                    const std::filesystem::path& fresh,
                                                    const std::filesystem::path& aside,
                                                    const InstallOptions& options);

}  // namespace host::updater
