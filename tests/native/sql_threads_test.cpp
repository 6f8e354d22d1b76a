// The journal's statements do not wait for the program's worker pool: however many of its tasks
// are blocked, a load, a write and a read still answer.
#include <future>
#include <thread>
#include <vector>

#include "host/run/worker_pool.h"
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

// Connections that end together still leave the journal whole in its main file: the last one
// to close folds the log in and removes it.
TEST(SqlThreads, ConnectionsClosingTogetherLeaveNoLogBehind) {
  constexpr int kRounds = 12;
  constexpr int kReaders = 6;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    TempHome home;
    SqlApp app({{kDb, zizo::journal_migrations()}});
    ASSERT_EQ(app.load(kDb), (json::object{{"ok", kDb}}));
    ASSERT_TRUE(app.execute(kDb, "INSERT INTO mood_entries (mood) VALUES (4)").contains("ok"));
    // Reads running at once, each on a connection of its own.
    std::vector<std::thread> readers;
    for (int i = 0; i < kReaders; ++i)
      readers.emplace_back([&app] {
        app.select(kDb,
                   "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < "
                   "20000) SELECT count(*) FROM c");
      });
    for (std::thread& t : readers) t.join();
    ASSERT_TRUE(app.call("plugin:sql|close", {{"db", kDb}}).contains("ok"));
    EXPECT_FALSE(fs::exists(home.app_config() / "moods.db-wal"));
  }
}

}  // namespace
