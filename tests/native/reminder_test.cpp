/*
 * Tests the daily reminder at three levels. reminder_due is run over scripted sequences of
 * settings and clock readings. local_moment turns a time point into a local time and date. The
 * notifier and the background scheduler run on the whole headless program. The clock is passed as
 * a callable, so tests can count reads and show that a disabled reminder never reads it. Each
 * notifier runs on its own thread and is joined only after its notification is answered or has
 * failed. The fixture's NotificationSenderOnce is shared, so the sender identity is set once for
 * all notifiers in a test.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "preferences/reminder_decision.h"
#include "preferences/reminder_scheduler.h"
#include "program_harness.h"
#include "shell/placement.h"

namespace {

using namespace testing_support;
using namespace std::chrono_literals;
using zizo::LocalMoment;
using zizo::ReminderSettings;

// One check of the scheduler: the copied settings, the clock at that moment, the decision.
struct Check {
  ReminderSettings settings;
  LocalMoment now;
  bool due;
};

struct Scenario {
  const char* name;
  std::vector<Check> checks;
};

// Each scenario keeps one ReminderMemory across its checks, so whether a check fires depends on
// what earlier checks fired.
TEST(ReminderDecision, OnceADayAtTheChosenMinute) {
  const ReminderSettings on{true, "21:00"};
  const ReminderSettings off{false, "21:00"};
  // Traced from the first scenario: 20:59 is not due, the first 21:00 check fires, a second 21:00
  // check on the same date does not, 21:01 does not, and 21:00 on the next date fires again. Times
  // the clock never shows, such as "24:00", "9:00" or " 21:00", never fire.
  const Scenario scenarios[] = {
      {"two checks of the minute, then the next day",
       {{on, {"20:59", "2024-05-01"}, false},
        {on, {"21:00", "2024-05-01"}, true},
        {on, {"21:00", "2024-05-01"}, false},
        {on, {"21:01", "2024-05-01"}, false},
        {on, {"21:00", "2024-05-02"}, true}}},
      {"a later time after today's reminder fires again; a passed one does not",
       {{on, {"21:00", "2024-05-01"}, true},
        {{true, "21:05"}, {"21:01", "2024-05-01"}, false},
        {{true, "21:05"}, {"21:05", "2024-05-01"}, true},
        {{true, "20:00"}, {"21:06", "2024-05-01"}, false}}},
      {"off and on again on the same day, same time",
       {{on, {"21:00", "2024-05-01"}, true},
        {off, {"21:00", "2024-05-01"}, false},
        {on, {"21:00", "2024-05-01"}, false}}},
      {"a time changed while off is seen by the first enabled check",
       {{on, {"21:00", "2024-05-01"}, true},
        {{false, "21:00"}, {"21:00", "2024-05-01"}, false},
        {{false, "21:00"}, {"21:00", "2024-05-01"}, false},
        {{true, "21:01"}, {"21:01", "2024-05-01"}, true}}},
      {"back to the old time after a change fires again the same day",
       {{on, {"21:00", "2024-05-01"}, true},
        {{true, "22:00"}, {"21:00", "2024-05-01"}, false},
        {on, {"21:00", "2024-05-01"}, true}}},
      {"a clock moved back into the minute on the same date",
       {{on, {"21:00", "2024-05-01"}, true},
        {on, {"21:10", "2024-05-01"}, false},
        {on, {"21:00", "2024-05-01"}, false}}},
      {"a clock moved to another date",
       {{on, {"21:00", "2024-05-01"}, true}, {on, {"21:00", "2024-04-30"}, true}}},
      {"off never fires", {{off, {"21:00", "2024-05-01"}, false}}},
      {"times the clock never shows",
       {{{true, "24:00"}, {"00:00", "2024-05-01"}, false},
        {{true, "12:60"}, {"13:00", "2024-05-01"}, false},
        {{true, "9:000"}, {"09:00", "2024-05-01"}, false},
        {{true, "9:00"}, {"09:00", "2024-05-01"}, false},
        {{true, " 21:00"}, {"21:00", "2024-05-01"}, false}}},
  };
  for (const Scenario& s : scenarios) {
    zizo::ReminderMemory memory;
    for (size_t i = 0; i < s.checks.size(); ++i) {
      const Check& c = s.checks[i];
      int reads = 0;
      const bool due = zizo::reminder_due(c.settings, memory, [&] {
        ++reads;
        return c.now;
      });
      EXPECT_EQ(due, c.due) << s.name << ", check " << i;
      // An enabled check reads the clock exactly once. A disabled one must not read it at all.
      EXPECT_EQ(reads, c.settings.enabled ? 1 : 0) << s.name << ", check " << i;
    }
  }
}

TEST(ReminderDecision, LocalMomentFollowsTheTimeZone) {
  const char* saved = getenv("TZ");
  // The text is copied because setenv may invalidate the pointer getenv returned.
  const std::string old = saved ? saved : "";
  // 2024-05-01 20:59:59 UTC.
  const auto t = std::chrono::system_clock::time_point(1714597199s);
  setenv("TZ", "UTC", 1);
  EXPECT_EQ(zizo::local_moment(t).time_of_day, "20:59");
  EXPECT_EQ(zizo::local_moment(t).date, "2024-05-01");
  setenv("TZ", "Pacific/Kiritimati", 1);  // UTC+14: already the next day
  EXPECT_EQ(zizo::local_moment(t).time_of_day, "10:59");
  EXPECT_EQ(zizo::local_moment(t).date, "2024-05-02");
  if (saved) {
    setenv("TZ", old.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  // tzset makes the C library reread TZ after the restore, so later tests see the original zone.
  tzset();
}

// The whole program on the headless desktop, and notifiers run from test threads.
class Reminder : public ::testing::Test {
 protected:
  // `home` is declared before `app`, so the temporary home exists before the program starts, and
  // the program is destroyed before the home.
  void SetUp() override { app = start_program(); }

  host::HeadlessBackend& backend() { return app->backend(); }
  // Polls the backend's notification count for up to 500 × 10 ms, which is 5 s.
  bool wait_for_notifications(size_t n) {
    for (int i = 0; i < 500; ++i) {
      if (backend().notification_count() >= n) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  // Window state is read on the main thread through on_main.
  std::pair<bool, bool> main_visible_focused() {
    return app->on_main([&] {
      auto* w = backend().window("main");
      return std::pair{w->is_visible(), w->focused()};
    });
  }
  // Each call starts a separate notifier with its own handle. Its click action shows the main
  // window.
  std::thread notifier() {
    return std::thread([this] {
      const host::AppHandle handle = app->handle();
      zizo::reminder_notifier(handle, "com.tamsel.app", once,
                              [handle] { zizo::show_window(handle); });
    });
  }

  TempHome home;
  std::unique_ptr<RunningApp> app;
  // Shared by every notifier in one test, so the sender identity is attempted at most once.
  zizo::NotificationSenderOnce once;
};

TEST_F(Reminder, AClickShowsAndFocusesTheMainWindowADismissalDoesNothing) {
  // The main window starts hidden, so only a click can make it visible and focused.
  app->on_main([&] { backend().window("main")->hide(); });
  std::thread first = notifier();
  ASSERT_TRUE(wait_for_notifications(1));
  const host::NotificationSpec spec = backend().notification(0);
  EXPECT_EQ(spec.app_identifier, "com.tamsel.app");
  EXPECT_EQ(spec.title, "Quelto Zizo Rerired");
  EXPECT_EQ(spec.body, "How are you feeling today?");
  EXPECT_EQ(spec.subtitle, "");
  EXPECT_FALSE(spec.sound);

  std::thread second = notifier();
  ASSERT_TRUE(wait_for_notifications(2));
  // Notification 1 belongs to the second notifier, so dismissing it lets that thread finish
  // without touching the window.
  backend().answer_notification(1, host::NotificationResponse::kDismissed);
  second.join();
  // An empty main-thread task works as a barrier.
  app->on_main([] {});  // anything the notifier queued for the loop has run
  EXPECT_EQ(main_visible_focused(), std::pair(false, false));

  backend().answer_notification(0, host::NotificationResponse::kClicked);
  first.join();
  app->on_main([] {});
  EXPECT_EQ(main_visible_focused(), std::pair(true, true));
  // The identity is set once for the run.
  EXPECT_EQ(backend().notification_sender_calls(), std::vector<std::string>{"com.tamsel.app"});
}

TEST_F(Reminder, TheIdentityFailureIsWrittenOnceAndOnlyThatNotificationIsLost) {
  // The failure is injected before any notifier runs, so the first identity attempt fails.
  backend().fail_notification_sender("no application is known by that identifier");
  testing::internal::CaptureStderr();
  // The failed notifier sends nothing and returns at once, so it can be joined right away.
  notifier().join();
  EXPECT_EQ(backend().notification_count(), 0u);
  std::thread later = notifier();
  ASSERT_TRUE(wait_for_notifications(1));
  // The later notifier still sends, while the identity is not attempted again, as the single
  // sender call shows.
  backend().answer_notification(0, host::NotificationResponse::kDismissed);
  later.join();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "failed to set notification application (bundle_id=com.tamsel.app): no application "
            "is known by that identifier\n");
  EXPECT_EQ(backend().notification_sender_calls().size(), 1u);
}

TEST_F(Reminder, ADeliveryFailureIsWritten) {
  backend().set_notification_error("the notification service is not running");
  testing::internal::CaptureStderr();
  notifier().join();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "failed to send notification: the notification service is not running\n");
}

TEST_F(Reminder, TheSchedulerReadsTheSharedRecordAtEachCheck) {
  // The scheduler reads this record at each check. The test changes it only under the record's
  // mutex.
  auto record = std::make_shared<zizo::Guarded<ReminderSettings>>(ReminderSettings{false, "21:00"});
  struct Clock {
    std::mutex mutex;
    LocalMoment now{"21:00", "2024-05-01"};
    std::atomic<int> reads{0};
  };
  auto clock = std::make_shared<Clock>();
  zizo::ReminderSchedule schedule;
  // A 2 ms interval gives many checks within the same clock minute.
  schedule.interval = 2ms;
  schedule.sender_once = &once;
  schedule.clock = [clock] {
    ++clock->reads;
    std::lock_guard lock(clock->mutex);
    return clock->now;
  };
  zizo::start_reminder_scheduler(app->handle(), record, nullptr, schedule);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(clock->reads, 0);  // off: the clock is not even read
  EXPECT_EQ(backend().notification_count(), 0u);

  {
    std::lock_guard lock(record->mutex);
    record->value.enabled = true;
  }
  ASSERT_TRUE(wait_for_notifications(1));
  const int reads = clock->reads;
  while (clock->reads < reads + 10) std::this_thread::sleep_for(2ms);
  EXPECT_EQ(backend().notification_count(), 1u);  // many checks in the minute, one reminder

  {
    std::lock_guard lock(clock->mutex);
    // Moving only the date makes the next check due again.
    clock->now = {"21:00", "2024-05-02"};
  }
  ASSERT_TRUE(wait_for_notifications(2));
  {
    // The scheduler runs on after the test; nothing it reads matches any more.
    std::lock_guard lock(record->mutex);
    record->value.enabled = false;
  }
  // Both notifications are answered, so none is left waiting when the test ends.
  backend().answer_notification(0, host::NotificationResponse::kDismissed);
  backend().answer_notification(1, host::NotificationResponse::kDismissed);
}

}  // namespace
