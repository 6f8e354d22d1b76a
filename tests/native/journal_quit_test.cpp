// Every normal end of the program leaves the journal whole in moods.db itself: a copy of that
// one file, as a backup takes it, holds every row, with no write-ahead log left beside it.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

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
