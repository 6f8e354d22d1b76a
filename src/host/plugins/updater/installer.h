#pragma once
// Installs an update package (a gzip-compressed tar of one top-level bundle directory) over the
// bundle at `bundle`. The package is unpacked in a hidden folder beside the bundle, so that the
// swap is a rename on one file system, and the new bundle must name a runnable program before
// it takes the bundle's place. The current bundle is only ever moved aside, and goes back when
// the new one cannot be put in its place. Blocking: run it on the blocking pool, one
// installation at a time.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace host::updater {

// What one unpack may write: a small signed package can still inflate without end.
struct UnpackLimits {
  uint64_t max_bytes = uint64_t{1} << 30;  // file content, in all
  uint64_t max_entries = 100'000;          // archive entries, of every kind
  // Left free on the file system unpacked to, whatever the other bounds allow.
  uint64_t free_space_margin = uint64_t{64} << 20;
};

struct InstallOptions {
  // The command that gains administrator rights when the bundle's folder is not writable; it
  // is given a program and its arguments.
  std::vector<std::string> elevate = {"pkexec"};
  UnpackLimits limits;
};

// Unpacks `package` below `dir` (which exists), dropping every entry's first path component.
// Entries that would land outside `dir` (absolute paths, "..") are refused, and so are symbolic
// and hard links that lead out of it, judged by where they finally lead on disk. A hard link is
// made to its target inside the tree, or becomes a copy of it where no link can be made. The
// unpack fails as soon as it passes one of `limits`.
std::expected<void, std::string> unpack_package(std::string_view package,
                                                const std::filesystem::path& dir,
                                                const UnpackLimits& limits = {});

// A bundle the program can start from: "Contents/Info.plist" names by CFBundleExecutable a
// regular file in "Contents/MacOS" that its owner may execute.
std::expected<void, std::string> check_bundle(const std::filesystem::path& bundle);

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
