// The journal's statements do not wait for the program's worker pool: however many of its tasks
// are blocked, a load, a write and a read still answer.
#include <future>
#include <thread>

#include "host/worker_pool.h"
#include "journal/migrations.h"
#include "sql_test_support.h"

using namespace sql_testing;

namespace {

constexpr const char* kDb = "sqlite:moods.db";

TEST(SqlThreads, BlockedWorkerTasksDoNotHoldBackTheJournal) {
  TempHome home;
  SqlApp app({{kDb, zizo::journal_migrations()}});
  // Far more blocked tasks than the pool has threads (at most 16): none is free afterwards.
  constexpr int kBlocked = 64;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  for (int i = 0; i < kBlocked; ++i)
    app.running().handle().workers().post([released] { released.wait(); });

  EXPECT_EQ(app.load(kDb), (json::object{{"ok", kDb}}));
  EXPECT_TRUE(app.execute(kDb, "INSERT INTO mood_entries (mood) VALUES (4)").contains("ok"));
  EXPECT_EQ(app.select(kDb, "SELECT mood FROM mood_entries"),
            (json::object{{"ok", json::array{json::object{{"mood", 4}}}}}));
  release.set_value();
}

}  // namespace
