/*
 * Maps each preference record to a file in the application's configuration directory and carries
 * it through JSON. Loading reads the whole file, checks that it is UTF-8 and parses it, falling
 * back to the record's defaults at any failed step. Saving serializes the record and replaces the
 * file, ignoring the outcome. Without a configuration directory, loads give defaults, and saves
 * and the clean-up do nothing.
 */
#include "preferences/preference_files.h"

#include "host/base/private_directory.h"
#include "host/base/replace_file.h"
#include "host/base/small_file.h"
#include "host/base/utf8.h"
#include "preferences/preference_json.h"

namespace zizo {
namespace {

namespace fs = std::filesystem;

// The directory comes from the host's path resolver; when it cannot be determined, every caller
// downstream treats the file as absent.
std::optional<fs::path> config_file(const host::AppHandle& app, const char* name) {
  auto dir = app.path().app_config_dir();
  if (!dir) return std::nullopt;
  return *dir / name;
}

// Each failure (no path, an unreadable or non-UTF-8 file, a parse that answers nothing) yields a
// default-constructed Record, so a broken file reads the same as a first run.
template <class Record, class Parse>
Record load(const std::optional<fs::path>& path, Parse parse) {
  if (!path) return Record{};
  auto text = read_preference_text(*path);
  if (!text) return Record{};
  return parse(*text).value_or(Record{});
}

template <class Record>
void save(const std::optional<fs::path>& path, const Record& record) {
  // With no path there is nowhere to write. The record in memory keeps its new value either way,
  // and the write's answer is dropped.
  if (!path) return;
  (void)write_preference_file(*path, to_json(record));
}

}  // namespace

std::optional<fs::path> reminder_settings_path(const host::AppHandle& app) {
  return config_file(app, kReminderSettingsFile);
}
std::optional<fs::path> autostart_settings_path(const host::AppHandle& app) {
  return config_file(app, kAutostartSettingsFile);
}
std::optional<fs::path> dock_settings_path(const host::AppHandle& app) {
  return config_file(app, kDockSettingsFile);
}

ReminderSettings load_reminder_settings(const host::AppHandle& app) {
  return load<ReminderSettings>(reminder_settings_path(app), parse_reminder_settings);
}
AutostartSettings load_autostart_settings(const host::AppHandle& app) {
  return load<AutostartSettings>(autostart_settings_path(app), parse_autostart_settings);
}
DockSettings load_dock_settings(const host::AppHandle& app) {
  return load<DockSettings>(dock_settings_path(app), parse_dock_settings);
}

void save_reminder_settings(const host::AppHandle& app, const ReminderSettings& settings) {
  save(reminder_settings_path(app), settings);
}
void save_autostart_settings(const host::AppHandle& app, const AutostartSettings& settings) {
  save(autostart_settings_path(app), settings);
}
void save_dock_settings(const host::AppHandle& app, const DockSettings& settings) {
  save(dock_settings_path(app), settings);
}

void remove_stale_preference_temporaries(const host::AppHandle& app) {
  // Each file's stale temporaries are removed separately, and a file whose path cannot be found is
  // skipped.
  for (const auto& path :
       {reminder_settings_path(app), autostart_settings_path(app), dock_settings_path(app)})
    if (path) host::remove_stale_temporaries(*path);
}

std::optional<std::string> read_preference_text(const fs::path& path) {
  auto text = host::read_small_file(path);
  if (!text || !host::is_valid_utf8(*text)) return std::nullopt;
  return text;
}

bool write_preference_file(const fs::path& path, std::string_view bytes) {
  // An error here shows up below.
  (void)host::create_private_directories(path.parent_path());
  // The answer is the only report of failure; callers going through save discard it.
  return host::replace_file(path, bytes, host::FileAccess::kPrivate).has_value();
}

}  // namespace zizo
