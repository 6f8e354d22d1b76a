#include "preferences/reminder_decision.h"

#include <ctime>

namespace zizo {

LocalMoment local_moment(std::chrono::system_clock::time_point t) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  // localtime_r does not promise to read a changed TZ; tzset makes a zone change count.
  tzset();
  localtime_r(&seconds, &local);
  char time_text[16];
  char date_text[32];
  std::strftime(time_text, sizeof time_text, "%H:%M", &local);
  std::strftime(date_text, sizeof date_text, "%Y-%m-%d", &local);
  return {time_text, date_text};
}

LocalMoment local_now() { return local_moment(std::chrono::system_clock::now()); }

bool reminder_due(const ReminderSettings& settings, ReminderMemory& memory,
                  const LocalClock& clock) {
  if (!settings.enabled) return false;
  // A new time gives the day a fresh chance, also when today's reminder has already gone.
  if (memory.last_seen_time != settings.time) {
    memory.last_seen_time = settings.time;
    memory.last_fired_date.reset();
  }
  const LocalMoment now = clock();
  if (now.time_of_day != settings.time || memory.last_fired_date == now.date) return false;
  memory.last_fired_date = now.date;
  return true;
}

}  // namespace zizo
