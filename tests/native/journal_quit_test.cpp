// Every normal end of the program leaves the journal whole in moods.db itself: a copy of that
// one file, as a backup takes it, holds every row, with no write-ahead log left beside it.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "program_harness.h"
#include "sql_test_support.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

void press(RunningApp& app) {
  ASSERT_EQ(ok_text(call(app, "plugin:sql|load", R"({"db":"sqlite:moods.db"})")),
            "\"sqlite:moods.db\"");
  const host::json::object insert{
      {"db", "sqlite:moods.db"},
      {"query", "INSERT INTO mood_entries (mood, local_date) VALUES ($1, $2)"},
      {"values", host::json::array{4, "2026-03-07"}}};
  ASSERT_NE(ok_text(call(app, "plugin:sql|execute", host::json::serialize(insert))), "<not ok>");
}

void expect_whole(const TempHome& home) {
  const fs::path journal = home.app_config() / "moods.db";
  EXPECT_FALSE(fs::exists(journal.string() + "-wal"));
  const fs::path copy = home.root() / "backup.db";
  fs::copy_file(journal, copy);
  EXPECT_EQ(sql_testing::query_file(copy, "SELECT mood, local_date FROM mood_entries"),
            (std::vector<std::vector<std::string>>{{"4", "2026-03-07"}}));
}

TEST(JournalQuit, EveryEndOfTheRunLeavesTheRowsInTheMainFile) {
  unsetenv("QUELTO_DB_URL");
  struct Case {
    std::string name;
    std::function<void(RunningApp&)> end;
  };
  const Case cases[] = {
      {"the tray's Quit",
       [](RunningApp& app) { app.on_main([&] { app.backend().tray()->activate("quit"); }); }},
      {"the application menu's Quit",
       [](RunningApp& app) { app.on_main([&] { app.backend().choose_app_menu_quit(); }); }},
      {"the page's exit", [](RunningApp& app) { call(app, "plugin:process|exit", "{}"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    auto app = start_program();
    press(*app);
    c.end(*app);
    EXPECT_EQ(app->wait_exit(), 0);
    expect_whole(home);
  }
}

bool told_of_the_end(RunningApp& app) {
  return app.on_main([&] {
    for (const std::string& m : app.backend().window("main")->delivered())
      if (m.find(host::kExitRequestedEvent) != std::string::npos) return true;
    return false;
  });
}

// A page that listens for the end of the run stores what the user left pending first: the run
// waits for its answer, and no longer than the settle time when none comes.
TEST(JournalQuit, TheEndWaitsBrieflyForThePageToStoreWhatIsPending) {
  unsetenv("QUELTO_DB_URL");
  struct Case {
    std::string name;
    std::function<void(RunningApp&)> end;
    bool page_answers;
  };
  const auto tray_quit = [](RunningApp& app) {
    app.on_main([&] { app.backend().tray()->activate("quit"); });
  };
  const auto menu_quit = [](RunningApp& app) {
    app.on_main([&] { app.backend().choose_app_menu_quit(); });
  };
  const Case cases[] = {
      {"the tray's Quit, the page answers", tray_quit, true},
      {"the application menu's Quit, the page answers", menu_quit, true},
      {"the tray's Quit, the page never answers", tray_quit, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    auto app = start_program();
    ASSERT_NE(ok_text(call(*app, "plugin:event|listen",
                           R"({"event":"zizo://exit-requested","target":{"kind":"Any"}})")),
              "<not ok>");
    const auto asked = std::chrono::steady_clock::now();
    c.end(*app);
    for (int i = 0; i < 500 && !told_of_the_end(*app); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(told_of_the_end(*app));
    if (c.page_answers) {
      // The loop still answers the page's statements while the run waits for it.
      press(*app);
      call(*app, "plugin:event|emit", R"({"event":"zizo://exit-settled"})");
    }
    EXPECT_EQ(app->wait_exit(), 0);
    const auto waited = std::chrono::steady_clock::now() - asked;
    if (c.page_answers) {
      EXPECT_LT(waited, host::kExitSettleTime);
      expect_whole(home);
    } else {
      EXPECT_GE(waited, host::kExitSettleTime);
      EXPECT_LT(waited, host::kExitSettleTime * 4);
    }
  }
}

TEST(JournalQuit, TheRestartAfterAnUpdateLeavesTheRowsInTheMainFile) {
  unsetenv("QUELTO_DB_URL");
  TempHome home;
  // The restart ends the process, so the program runs in a child of the test.
  const fs::path restarted = home.root() / "restarted";
  write_text(restarted, "#!/bin/sh\nexit 0\n");
  fs::permissions(restarted, fs::perms::owner_all);
  const pid_t pid = fork();
  if (pid == 0) {
    auto app = start_program({.executable = restarted});
    press(*app);
    call(*app, "plugin:process|restart", "{}");
    app->wait_exit();
    _exit(99);  // not reached: the restart ends the process
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  expect_whole(home);
}

}  // namespace
