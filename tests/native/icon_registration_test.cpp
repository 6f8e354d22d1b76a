#include "update/icon_registration.h"

#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "host/run/worker_pool.h"
#include "test_app.h"
#include "update_test_support.h"

namespace fs = std::filesystem;
using update_test::read_file;
using update_test::TempDir;
using update_test::write_file;
using zizo::IconRefreshTools;

namespace {

// Fake tools that write down how they were called.
struct FakeTools {
  TempDir dir;
  IconRefreshTools tools(const std::string& lsregister_body) {
    write_file(dir.path() / "lsregister",
               "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + log("ls") + "'\n" + lsregister_body, 0755);
    write_file(dir.path() / "killall", "#!/bin/sh\necho \"$1\" >> '" + log("kill") + "'\nexit 1\n",
               0755);
    return {dir.path() / "lsregister", (dir.path() / "killall").string()};
  }
  std::string log(const std::string& name) const { return (dir.path() / (name + ".log")).string(); }
};

TEST(IconRegistration, ToolFailuresAnswerItsStandardError) {
  struct Case {
    const char* body;
    const char* error;
  } cases[] = {
      {"echo '  cannot register' >&2; echo ignored; exit 1\n", "cannot register"},
      {"exit 3\n", ""},
      {"printf 'bad \\377\\376 bytes' >&2; exit 1\n", "bad \xEF\xBF\xBD\xEF\xBF\xBD bytes"},
      {"kill -9 $$\n", ""},
  };
  for (const Case& c : cases) {
    FakeTools fake;
    auto r = zizo::icon_refresh_task("/Apps/Z.app", fake.tools(c.body));
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error(), c.error) << c.body;
    EXPECT_FALSE(fs::exists(fake.log("kill"))) << "the agents are not restarted after a failure";
  }
}

TEST(IconRegistration, SuccessRestartsBothAgentsWhateverTheyAnswer) {
  FakeTools fake;
  ASSERT_TRUE(zizo::icon_refresh_task("/Apps/My App.app", fake.tools("exit 0\n")));
  EXPECT_EQ(read_file(fake.log("ls")), "-f\n/Apps/My App.app\n");
  EXPECT_EQ(read_file(fake.log("kill")), "iconservicesagent\nusernoted\n");

  auto missing_killall = fake.tools("exit 0\n");
  missing_killall.killall = "no-such-killall-here";
  EXPECT_TRUE(zizo::icon_refresh_task("/Apps/Z.app", missing_killall));
}

TEST(IconRegistration, MissingToolAndPaths) {
  IconRefreshTools none{"/nonexistent/lsregister", "killall"};
  EXPECT_EQ(zizo::icon_refresh_task("/Apps/Z.app", none).error(),
            "failed to run lsregister: No such file or directory");
  EXPECT_FALSE(zizo::bundle_from_resource_dir("/"));
  EXPECT_FALSE(zizo::bundle_from_resource_dir("/Resources"));
  EXPECT_EQ(zizo::bundle_from_resource_dir("/Apps/Z.app/Contents/Resources"), "/Apps/Z.app");
}

TEST(IconRegistration, CommandRunsItsToolsOnTheBlockingPool) {
  FakeTools fake;
  TempDir apps;
  const fs::path bundle = apps.path() / "Z.app";
  fs::create_directories(bundle / "Contents/MacOS");
  fs::create_directories(bundle / "Contents/Resources");
  const fs::path resources = bundle / "Contents/MacOS/../Resources";
  testing_support::RunningApp app([&](std::unique_ptr<host::HeadlessBackend> backend) {
    host::AppBuilder builder;
    builder.resource_dir(resources);
    host::AppContext context;
    context.identifier = "com.tamsel.app";
    context.windows = {host::WindowConfig{}};
    return std::move(*std::move(builder).build(std::move(context), std::move(backend)));
  });
  auto run = [&](IconRefreshTools tools) {
    std::promise<host::CallResult> done;
    app.on_main([&] {
      zizo::start_refresh_icon_registration(
          app.handle(), host::Responder([&](host::CallResult r) { done.set_value(std::move(r)); }),
          tools);
    });
    return done.get_future().get();
  };
  // Tools that hang (more of them than there are workers) keep no worker: a short task still
  // runs, and each call answers once its tool has ended.
  const unsigned hanging = app.handle().workers().size() + 2;
  const std::string go = (fake.dir.path() / "go").string();
  auto waiting = fake.tools("while [ ! -e '" + go + "' ]; do sleep 0.05; done\n");
  std::vector<std::future<host::CallResult>> answers;
  std::vector<std::promise<host::CallResult>> promises(hanging);
  for (auto& p : promises) answers.push_back(p.get_future());
  app.on_main([&] {
    for (auto& p : promises)
      zizo::start_refresh_icon_registration(
          app.handle(), host::Responder([&p](host::CallResult r) { p.set_value(std::move(r)); }),
          waiting);
  });
  std::promise<void> ran;
  app.handle().workers().post([&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(answers.front().wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  write_file(go, "");
  for (auto& a : answers) {
    ASSERT_EQ(a.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(a.get());
  }

  auto ok = run(fake.tools("exit 0\n"));
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->is_null());
  EXPECT_EQ(read_file(fake.log("ls")),
            "-f\n" + bundle.string() + "\n");  // the ".app" folder itself
  EXPECT_EQ(run(IconRefreshTools{"/nonexistent/lsregister", "killall"}).error(),
            "failed to run lsregister: No such file or directory");
}

}  // namespace
