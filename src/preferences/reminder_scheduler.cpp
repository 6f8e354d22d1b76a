/*
 * Runs the daily reminder. A detached scheduler thread wakes every schedule interval, copies the
 * shared reminder record under its lock and asks reminder_due whether to fire; on yes it starts a
 * detached notifier thread. The notifier sets the notification sender at most once per guard,
 * delivers the notification, blocks for its answer and calls on_click on a click. The
 * ReminderMemory lives only on the scheduler thread.
 */
#include "preferences/reminder_scheduler.h"

#include <atomic>
#include <cstdio>
#include <future>
#include <thread>

#include "host/run/spawn.h"

namespace zizo {
namespace {

using Answer = std::expected<host::NotificationResponse, std::string>;

host::NotificationSpec reminder_notification(const std::string& identifier) {
  host::NotificationSpec spec;
  spec.app_identifier = identifier;
  spec.title = kReminderTitle;
  spec.body = kReminderBody;
  spec.sound = false;
  return spec;
}

// Waits for the notification's one answer; a second call of the callback is dropped.
Answer deliver_and_wait(host::Backend& backend, host::NotificationSpec spec) {
  // Pending is shared with the callback so that it outlives this call. The settled flag lets only
  // the first answer reach the promise, since a second set_value would throw std::future_error.
  struct Pending {
    std::promise<Answer> promise;
    std::atomic<bool> settled{false};
  };
  auto pending = std::make_shared<Pending>();
  std::future<Answer> answer = pending->promise.get_future();
  backend.notify(std::move(spec), [pending](Answer a) {
    if (!pending->settled.exchange(true)) pending->promise.set_value(std::move(a));
  });
  // This blocks only the notifier thread until the backend calls back; the scheduler keeps
  // checking meanwhile.
  return answer.get();
}

void reminder_scheduler(host::AppHandle app, std::shared_ptr<Guarded<ReminderSettings>> record,
                        std::string identifier, std::function<void()> on_click,
                        ReminderSchedule schedule) {
  // A schedule may bring its own guard; null falls back to the process-wide one.
  NotificationSenderOnce& sender_once =
      schedule.sender_once ? *schedule.sender_once : process_notification_sender();
  ReminderMemory memory;
  for (;;) {
    std::this_thread::sleep_for(schedule.interval);
    // copy holds the lock only while copying, so a command changing the record is not held up by
    // the check.
    const ReminderSettings settings = record->copy();
    if (!reminder_due(settings, memory, schedule.clock)) continue;
    // sender_once is captured by reference; the process guard is a function-local static that
    // lasts until the process ends.
    auto notifier = host::try_spawn([app, identifier, &sender_once, on_click] {
      reminder_notifier(app, identifier, sender_once, on_click);
    });
    if (!notifier) {
      // Only the reminder stops; the rest of the program runs on.
      std::fprintf(stderr, "failed to spawn thread\n");
      return;
    }
    // The thread is detached so the scheduler never waits for the user's answer.
    notifier->detach();
  }
}

}  // namespace

NotificationSenderOnce& process_notification_sender() {
  // A function-local static is initialized once, even when first reached from several threads at
  // the same moment.
  static NotificationSenderOnce once;
  return once;
}

void reminder_notifier(const host::AppHandle& app, const std::string& identifier,
                       NotificationSenderOnce& sender_once, const std::function<void()>& on_click) {
  bool sender_failed = false;
  std::call_once(sender_once.once, [&] {
    auto set = app.backend().set_notification_sender(identifier);
    if (set) return;
    std::fprintf(stderr, "failed to set notification application (bundle_id=%s): %s\n",
                 identifier.c_str(), set.error().c_str());
    sender_failed = true;
  });
  // Only the notifier whose call_once ran the attempt sees sender_failed set.
  if (sender_failed) return;
  const Answer answer = deliver_and_wait(app.backend(), reminder_notification(identifier));
  if (!answer) {
    std::fprintf(stderr, "failed to send notification: %s\n", answer.error().c_str());
    return;
  }
  // on_click may be an empty std::function, which would throw std::bad_function_call if called.
  if (*answer == host::NotificationResponse::kClicked && on_click) on_click();
}

void start_reminder_scheduler(const host::AppHandle& app,
                              std::shared_ptr<Guarded<ReminderSettings>> record,
                              std::function<void()> on_click, ReminderSchedule schedule) {
  // Everything is captured by value, and the identifier is read once here for every later
  // notification.
  host::spawn_detached([app, record = std::move(record), identifier = app.identifier(),
                        on_click = std::move(on_click), schedule = std::move(schedule)] {
    reminder_scheduler(app, record, identifier, on_click, schedule);
  });
}

}  // namespace zizo
