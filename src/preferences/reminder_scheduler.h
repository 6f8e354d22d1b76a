#pragma once
// The daily reminder: one scheduler thread that checks the reminder preference every 30 seconds,
// and one notifier thread per notification that waits for the user's answer. A click on the
// notification calls the program's answer to it (the setup hook brings the main window forward).
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "host/app/app.h"
#include "preferences/preference_states.h"
#include "preferences/reminder_decision.h"

namespace zizo {

inline constexpr char kReminderTitle[] = "Quelto Zizo Rerired";
inline constexpr char kReminderBody[] = "How are you feeling today?";

// The sender identity is set by the first notifier of a run only; a second notifier starting at
// the same moment waits until that first attempt is over. Any thread.
struct NotificationSenderOnce {
  std::once_flag once;
};
// The one guard of the process.
NotificationSenderOnce& process_notification_sender();

struct ReminderSchedule {
  std::chrono::milliseconds interval{30'000};
  LocalClock clock = local_now;
  NotificationSenderOnce* sender_once = nullptr;  // null: the process's guard
};

// Starts the scheduler on a detached thread, which runs until the process ends. It shares
// `record` with ReminderState and copies the application's identifier once, as the sender of
// every notification; a click on one calls `on_click` (on the notifier's thread). A thread
// that cannot be started stops the program. Any thread.
void start_reminder_scheduler(const host::AppHandle& app,
                              std::shared_ptr<Guarded<ReminderSettings>> record,
                              std::function<void()> on_click, ReminderSchedule schedule = {});

// One notification, from the calling thread: sets the sender identity when no notifier of the
// run has tried yet, shows the notification, waits for the answer and calls `on_click` (when
// set) on a click. Failures are written to standard error.
void reminder_notifier(const host::AppHandle& app, const std::string& identifier,
                       NotificationSenderOnce& sender_once, const std::function<void()>& on_click);

}  // namespace zizo
