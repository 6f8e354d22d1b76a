// A page whose process ended is gone with what it had set up with the host: its event listeners
// hear nothing more, and a run that is ending does not wait for it.
#include <chrono>
#include <thread>

#include "program_harness.h"

namespace {

using namespace testing_support;

constexpr const char* kListenExit = R"({"event":"zizo://exit-requested","target":{"kind":"Any"}})";

size_t delivered_with(RunningApp& app, const std::string& text) {
  return app.on_main([&] {
    size_t n = 0;
    for (const std::string& m : app.backend().window("main")->delivered())
      if (m.find(text) != std::string::npos) ++n;
    return n;
  });
}

TEST(WindowHost, APageWhoseProcessEndedHearsNoEventsAndHoldsBackNoEnd) {
  unsetenv("QUELTO_DB_URL");
  TempHome home;
  auto app = start_program();
  ASSERT_NE(ok_text(call(*app, "plugin:event|listen",
                         R"({"event":"sound-toggled","target":{"kind":"Any"}})")),
            "<not ok>");
  ASSERT_NE(ok_text(call(*app, "plugin:event|listen", kListenExit)), "<not ok>");
  app->on_main([&] { app->backend().tray()->activate("sound"); });
  ASSERT_EQ(delivered_with(*app, "\"sound-toggled\""), 1u);

  app->on_main([&] { app->backend().window("main")->page_process_ended(); });
  app->on_main([&] { app->backend().tray()->activate("sound"); });
  EXPECT_EQ(delivered_with(*app, "\"sound-toggled\""), 1u);

  // The page loaded next listens anew and is heard.
  ASSERT_NE(ok_text(call(*app, "plugin:event|listen",
                         R"({"event":"sound-toggled","target":{"kind":"Any"}})")),
            "<not ok>");
  app->on_main([&] { app->backend().tray()->activate("sound"); });
  EXPECT_EQ(delivered_with(*app, "\"sound-toggled\""), 2u);

  // It listens for the end too; its process ends while the run waits for it: the run ends then.
  ASSERT_NE(ok_text(call(*app, "plugin:event|listen", kListenExit)), "<not ok>");
  const auto asked = std::chrono::steady_clock::now();
  app->on_main([&] { app->backend().tray()->activate("quit"); });
  for (int i = 0; i < 500 && delivered_with(*app, "zizo://exit-requested") == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(delivered_with(*app, "zizo://exit-requested"), 1u);
  app->on_main([&] { app->backend().window("main")->page_process_ended(); });
  EXPECT_EQ(app->wait_exit(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, host::kExitSettleTime);
}

}  // namespace
