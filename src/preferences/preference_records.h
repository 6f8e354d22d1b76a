#pragma once
// The three preferences that outlive a run. Field order is the key order of the written JSON and
// the element order of the array form the reader accepts.
#include <string>

namespace zizo {

struct ReminderSettings {
  bool enabled = true;
  std::string time = "21:00";  // two-digit hours and minutes joined by a colon
  bool operator==(const ReminderSettings&) const = default;
};

struct AutostartSettings {
  bool enabled = true;  // the user's stored choice, never read back from the system
  bool operator==(const AutostartSettings&) const = default;
};

struct DockSettings {
  bool enabled = true;  // true: a taskbar entry and the application menu; false: tray only
  bool operator==(const DockSettings&) const = default;
};

inline constexpr char kReminderSettingsFile[] = "reminder-settings.json";
inline constexpr char kAutostartSettingsFile[] = "autostart-settings.json";
inline constexpr char kDockSettingsFile[] = "dock-settings.json";

}  // namespace zizo
