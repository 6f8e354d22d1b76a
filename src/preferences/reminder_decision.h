#pragma once
// The reminder's once-a-day decision: a pure step on a copy of the settings, the scheduler's own
// memory and the local time. The scheduler thread alone holds the memory.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "preferences/preference_records.h"

namespace zizo {

// A moment of the local clock in the system's time zone, as texts.
struct LocalMoment {
  std::string time_of_day;  // "%H:%M"
  std::string date;         // "%Y-%m-%d"
};

// What the scheduler remembers between checks; empty at start, never stored.
struct ReminderMemory {
  std::optional<std::string> last_seen_time;   // the time seen at the last enabled check
  std::optional<std::string> last_fired_date;  // the date a notifier was last started on
};

// Reads the current moment; called at most once per check. Any thread.
using LocalClock = std::function<LocalMoment()>;

// The moment `t` in the system's local time zone (TZ as the C library reads it).
LocalMoment local_moment(std::chrono::system_clock::time_point t);
// The system clock read in the local time zone.
LocalMoment local_now();

// True when a notification is due now; updates `memory`. The clock is read only when the
// reminder is enabled. The stored time is compared character for character with the clock's
// "%H:%M", so a time that is not one never fires.
bool reminder_due(const ReminderSettings& settings, ReminderMemory& memory,
                  const LocalClock& clock);

}  // namespace zizo
