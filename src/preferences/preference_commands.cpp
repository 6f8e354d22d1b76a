/*
 * Getters and setters for the three preference records: each setter changes the value and saves
 * its file, and for autostart and Dock also applies it to the desktop, all under the record's
 * mutex.
 */
#include "preferences/preference_commands.h"

#include <algorithm>
#include <mutex>

#include "preferences/dock_policy.h"
#include "preferences/login_item.h"
#include "preferences/preference_files.h"

namespace zizo {

ReminderSettings get_reminder_settings(ReminderState& state) { return state.record->copy(); }

void set_reminder_enabled(ReminderState& state, const host::AppHandle& app, bool enabled) {
  // The lock spans the change and the save, so two setters cannot interleave and the file holds
  // the last value set.
  std::lock_guard lock(state.record->mutex);
  state.record->value.enabled = enabled;
  save_reminder_settings(app, state.record->value);
}

bool is_acceptable_reminder_time(std::string_view time) {
  // Five characters from '0' to ':' with exactly one colon: "07:30" passes, "7:30" fails on length
  // and "07-30" on the '-'.
  return time.size() == 5 &&
         std::all_of(time.begin(), time.end(), [](char c) { return c >= '0' && c <= ':'; }) &&
         std::count(time.begin(), time.end(), ':') == 1;
}

void set_reminder_time(ReminderState& state, const host::AppHandle& app, const std::string& time) {
  // Unacceptable text is dropped silently: no state change, no write.
  if (!is_acceptable_reminder_time(time)) return;
  std::lock_guard lock(state.record->mutex);
  state.record->value.time = time;
  save_reminder_settings(app, state.record->value);
}

bool get_autostart_enabled(AutostartState& state) { return state.record->copy().enabled; }

void set_autostart_enabled(AutostartState& state, const host::AppHandle& app, bool enabled) {
  std::lock_guard lock(state.record->mutex);
  state.record->value.enabled = enabled;
  save_autostart_settings(app, state.record->value);
  apply_login_item(app, enabled);
}

bool get_dock_enabled(DockState& state) { return state.record->copy().enabled; }

void set_dock_enabled(DockState& state, const host::AppHandle& app, bool enabled) {
  std::lock_guard lock(state.record->mutex);
  state.record->value.enabled = enabled;
  save_dock_settings(app, state.record->value);
  apply_dock_policy(app, enabled);
}

}  // namespace zizo
