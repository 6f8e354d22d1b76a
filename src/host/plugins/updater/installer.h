#pragma once
// Installs an update package (a gzip-compressed tar of one top-level bundle directory) over the
// bundle at `bundle`. The package is unpacked in a private folder beside the bundle, so that the
// swap is one exchange of two names on one file system, and the new bundle must name a runnable
// program before it takes the bundle's place: at every moment there is a whole bundle there.
// Where the bundle's folder is not ours to change, the bundle's own install helper does all of
// it again as root, trusting nothing of what we unpacked. Blocking: run it on the blocking pool,
// one installation at a time.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/plugins/updater/desktop_files.h"

namespace host::updater {

// What one unpack may write: a small signed package can still inflate without end.
struct UnpackLimits {
  uint64_t max_bytes = uint64_t{1} << 30;  // file content, in all
  uint64_t max_entries = 100'000;          // archive entries, of every kind
  // Left free on the file system unpacked to, whatever the other bounds allow.
  uint64_t free_space_margin = uint64_t{64} << 20;
};

// The largest update package the updater downloads, and so the most the install helper reads
// before it refuses its input: a real bundle packs to a few MiB.
inline constexpr uint64_t kMaxPackageBytes = uint64_t{256} << 20;

// The helper in "Contents/MacOS" that installs an update as root, named after the program file
// `program` beside it: "<program>-install-update"; see install_helper.h.
std::string install_helper_name(std::string_view program);

struct InstallOptions {
  // The bundle's program file, whose install helper gains administrator rights; the updater
  // sets it to the running program's.
  std::string program;
  // The command that gains administrator rights when the bundle's folder is not writable; it
  // is given the helper's path and its one fixed argument.
  std::vector<std::string> elevate = {"pkexec"};
  UnpackLimits limits;
  // Tests only: called at "unpacking" (the first entry is on disk), "swap" (as the bundle is
  // replaced, see swap_into_place) and "swapped" (the previous bundle not yet removed).
  std::function<void(std::string_view step)> at_step;
};

// Unpacks `package` below `dir` (which exists), dropping every entry's first path component.
// Entries that would land outside `dir` (absolute paths, "..") are refused, and so are symbolic
// and hard links that lead out of it, judged by where they finally lead on disk. A hard link is
// made to its target inside the tree, or becomes a copy of it where no link can be made. The
// unpack fails as soon as it passes one of `limits`.
// `first_entry` runs once the first entry is on disk.
std::expected<void, std::string> unpack_package(std::string_view package,
                                                const std::filesystem::path& dir,
                                                const UnpackLimits& limits = {},
                                                const std::function<void()>& first_entry = {});

// Closes an unpacked tree to other accounts: nothing in it stays writable by group or others.
// `for_every_account` also makes every entry root's, folders and programs 0755, files 0644.
std::expected<void, std::string> settle_modes(const std::filesystem::path& dir,
                                              bool for_every_account);

// Puts the folder `fresh` at `bundle` in one step (an exchange of the two names) where the file
// system allows it, else in two renames; the previous bundle is then at `fresh` or at
// "previous" beside it. On an error nothing has moved; the errno is kept for the caller.
// `midway` runs as the bundle is replaced: just before the exchange, or between the two renames.
struct SwapError {
  int code = 0;
  std::string text;
};
std::expected<void, SwapError> swap_into_place(const std::filesystem::path& fresh,
                                               const std::filesystem::path& bundle,
                                               const std::function<void()>& midway = {});

// Removes what interrupted installs left in `folder`: only our own work folders (by name, owner
// and mode, holding nothing but what an install puts there), never one an install still holds,
// never through a link. Answers how many went.
int remove_leftovers(const std::filesystem::path& folder);

// A bundle the program can start from: "Contents/Info.plist" names by CFBundleExecutable a
// regular file in "Contents/MacOS" that its owner may execute.
std::expected<void, std::string> check_bundle(const std::filesystem::path& bundle);

// The unpacked bundle `fresh` replaces `installed` only as a newer release: the versions that
// their Info.plist files state (CFBundleShortVersionString), in the order the update check uses.
// An equal or older one is refused, as is a version that either cannot state, since the version
// a release description announces is not signed.
std::expected<void, std::string> check_newer(const std::filesystem::path& fresh,
                                             const std::filesystem::path& installed);

// `signature` (the release's, as the updater checked it) goes with the package to the install
// helper when administrator rights are needed. Only a newer release than the installed bundle is
// put in place (check_newer).
std::expected<void, std::string> install_package(std::string_view package,
                                                 std::string_view signature,
                                                 const std::filesystem::path& bundle,
                                                 const InstallOptions& options = {});

// The root-side install, which the helper runs: the package is in memory (its own copy) and its
// signature already checked. Refuses a bundle that another account could change under it. Then
// brings the prefix's menu entry and icons in line (refresh_desktop_files, for the bundle's
// program file `program`).
std::expected<void, std::string> install_as_root(std::string_view package,
                                                 const std::filesystem::path& bundle,
                                                 std::string_view program,
                                                 const UnpackLimits& limits = {});

}  // namespace host::updater
