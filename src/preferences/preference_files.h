#pragma once
// Where the preference files live, and reading and writing them. Reads never fail (the record's
// default stands in for anything short of a well-formed file); writes never report.
// Main thread (the setup hook and the commands).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "host/app/app.h"
#include "preferences/preference_records.h"

namespace zizo {

// The application configuration directory joined with the file name; nothing when the directory
// cannot be determined.
std::optional<std::filesystem::path> reminder_settings_path(const host::AppHandle& app);
std::optional<std::filesystem::path> autostart_settings_path(const host::AppHandle& app);
std::optional<std::filesystem::path> dock_settings_path(const host::AppHandle& app);

ReminderSettings load_reminder_settings(const host::AppHandle& app);
AutostartSettings load_autostart_settings(const host::AppHandle& app);
DockSettings load_dock_settings(const host::AppHandle& app);

void save_reminder_settings(const host::AppHandle& app, const ReminderSettings& settings);
void save_autostart_settings(const host::AppHandle& app, const AutostartSettings& settings);
void save_dock_settings(const host::AppHandle& app, const DockSettings& settings);

// Removes what an interrupted write of the three files left behind (host::replace_file's
// temporary files of processes that are gone). Run once at start-up, before the files are read.
void remove_stale_preference_temporaries(const host::AppHandle& app);

// The whole file when it is a readable regular file (host::read_small_file) of valid UTF-8.
std::optional<std::string> read_preference_text(const std::filesystem::path& path);

// Creates the directory with its ancestors, then replaces the file's content with `bytes` at once
// (host::replace_file), the file open to the user alone (host::create_private_directories,
// host::FileAccess::kPrivate). Answers whether the file now holds `bytes`.
bool write_preference_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace zizo
