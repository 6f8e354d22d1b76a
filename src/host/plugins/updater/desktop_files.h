#pragma once
// The menu entry and icons that an install puts beside an installed bundle, brought in line with
// the bundle after an update replaced it, and the desktop's caches of them refreshed. An install
// of the program file <program> lays out <prefix>/lib/<program>/<bundle>, the launcher
// <prefix>/bin/<program>, <prefix>/share/applications/<id>.desktop and
// <prefix>/share/icons/hicolor/<size>/apps/<id>.png, where <id> is the bundle's
// CFBundleIdentifier; the bundle carries their sources in Contents/Resources (<id>.desktop, whose
// Exec the prefix's launcher replaces, and icons/<W>x<H>[@2x].png). Blocking; any thread.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host::updater {

struct DesktopFileTools {
  // Where gtk-update-icon-cache and update-desktop-database are looked for, in this order: the
  // system's own folders, never a search path that a caller could set.
  std::vector<std::filesystem::path> dirs = {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin",
                                             "/usr/bin",        "/sbin",          "/bin"};
};

// The prefix an installed bundle of `program` lies under; none for a bundle elsewhere (a build
// folder).
std::optional<std::filesystem::path> install_prefix(const std::filesystem::path& bundle,
                                                    std::string_view program);

// The desktop entry's text with the main group's Exec naming `launcher`, quoted and escaped as
// a desktop entry wants; an error for a path that no entry can hold (a line break).
std::expected<std::string, std::string> entry_for_launcher(std::string_view entry,
                                                           const std::filesystem::path& launcher);

// Writes the prefix's menu entry and icons from `bundle` where they differ (each written whole
// and renamed into place, 0644; a link in a file's place is replaced, never written through),
// then runs gtk-update-icon-cache on the prefix's icon theme where it has a cache and
// update-desktop-database on its applications folder, each where installed. Nothing to do for a
// bundle that is not installed, or one of another account's (its install helper brings them in line
// as that account). A tool that cannot be started: "failed to run <tool>: <reason>"; one that
// fails: its standard error.
std::expected<void, std::string> refresh_desktop_files(const std::filesystem::path& bundle,
                                                       std::string_view program,
                                                       const DesktopFileTools& tools = {});

}  // namespace host::updater
