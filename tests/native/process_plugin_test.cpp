/*
 * Runs the process plugin inside a small test app and drives its exit and restart commands through
 * page calls. Exit checks that its "code" argument is a 32-bit integer before ending the run with
 * it. A string code is answered with an error, and the run goes on. Restart ends the process that
 * calls it, so it runs in a forked child. The parent reaps the child and then waits for a marker
 * file that the restarted script writes.
 */
#include "host/plugins/process/process_plugin.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "test_app.h"
#include "update_test_support.h"

namespace {

// Builds an app holding only the process plugin and one default window, with the build result
// dereferenced directly.
std::unique_ptr<host::App> make_app(std::unique_ptr<host::HeadlessBackend> backend) {
  host::AppBuilder builder;
  builder.plugin(host::make_process_plugin());
  host::AppContext context;
  context.identifier = "com.tamsel.app";
  context.windows = {host::WindowConfig{}};
  return std::move(*std::move(builder).build(std::move(context), std::move(backend)));
}

TEST(ProcessPlugin, ExitEndsTheRunWithTheCode) {
  testing_support::RunningApp app(make_app);
  // The text "7" is not converted to a number. The answer is the argument error, and the app keeps
  // running.
  EXPECT_EQ(app.call("main", app.request("plugin:process|exit", R"({"code":"7"})")),
            R"({"error":"invalid args `code` for command `exit`: expected a 32-bit integer"})");
  EXPECT_EQ(app.call("main", app.request("plugin:process|exit", R"({"code":7})")),
            R"({"ok":null})");
  // The run ends with the 7 given by the second, valid call.
  EXPECT_EQ(app.wait_exit(), 7);
}

TEST(ProcessPlugin, RestartEndsTheRunAndStartsTheExecutableAgain) {
  // The restart ends the process, so it runs in a child of the test.
  update_test::TempDir dir;
  const auto exe = dir.path() / "restarted";
  const auto marker = dir.path() / "marker";
  // The marker appears whole (renamed into place), so its existence means it has been written.
  update_test::write_file(exe,
                          "#!/bin/sh\necho started > '" + marker.string() + ".tmp' && mv '" +
                              marker.string() + ".tmp' '" + marker.string() + "'\n",
                          0755);
  // The child's memory is lost when it ends, so the exit code from the exit-requested event is
  // passed to the parent through this file.
  const auto code_file = dir.path() / "code";
  pid_t pid = fork();
  if (pid == 0) {
    testing_support::RunningApp app([&](std::unique_ptr<host::HeadlessBackend> backend) {
      host::AppBuilder builder;
      builder.plugin(host::make_process_plugin());
      builder.executable(exe);
      host::AppContext context;
      context.identifier = "com.tamsel.app";
      context.windows = {host::WindowConfig{}};
      return std::move(*std::move(builder).build(std::move(context), std::move(backend)));
    });
    // The event handler is installed on the main thread before the restart is requested, so it
    // sees the exit request.
    app.on_main([&] {
      app.on_event = [&](host::RunEvent& e) {
        if (e.kind == host::RunEventKind::kExitRequested && e.exit_code)
          update_test::write_file(code_file, std::to_string(*e.exit_code));
      };
    });
    app.call("main", app.request("plugin:process|restart"));
    app.wait_exit();
    _exit(99);  // not reached: the restart ends the process
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  // The child ended with 0, while the event carried 2147483647, the largest 32-bit integer.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(update_test::read_file(code_file), "2147483647");
  // The restarted script runs on its own, so the marker is polled for up to 500 × 20 ms, which is
  // 10 s.
  for (int i = 0; i < 500 && !std::filesystem::exists(marker); ++i) usleep(20000);
  EXPECT_EQ(update_test::read_file(marker), "started\n");
}

}  // namespace
