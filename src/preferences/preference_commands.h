#pragma once
// The bodies of the preference commands, once the dispatcher has resolved their arguments. Each
// set command holds its state's lock from the change to the end of the save (and, for the login
// item and the Dock, to the end of applying the choice); none takes a second lock. Saving and
// applying are best effort: the value in memory changes whatever happens on disk. Main thread.
#include <string>
#include <string_view>

#include "host/app/app.h"
#include "preferences/preference_states.h"

namespace zizo {

ReminderSettings get_reminder_settings(ReminderState& state);
void set_reminder_enabled(ReminderState& state, const host::AppHandle& app, bool enabled);
// An unacceptable time changes and writes nothing.
void set_reminder_time(ReminderState& state, const host::AppHandle& app, const std::string& time);
bool get_autostart_enabled(AutostartState& state);
void set_autostart_enabled(AutostartState& state, const host::AppHandle& app, bool enabled);
bool get_dock_enabled(DockState& state);
void set_dock_enabled(DockState& state, const host::AppHandle& app, bool enabled);

// Five bytes, each a digit or the colon, with exactly one colon. Neither the colon's place nor the
// ranges of hours and minutes are looked at.
bool is_acceptable_reminder_time(std::string_view time);

}  // namespace zizo
