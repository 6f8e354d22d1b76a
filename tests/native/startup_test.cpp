/*
 * Checks how the program starts. The manifest builder runs on a thread other than the caller's,
 * and that thread's stack size and name match the program's constants. Each fatal start path exits
 * with status 101 and prints its own message. The plug-ins register in a fixed order and the
 * click-sound state is on. EXPECT_EXIT runs each fatal case in a child process, so the privilege
 * drop and thread limit in refuse_threads never reach the test process itself.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "host/backend/headless/headless_backend.h"
#include "main/program.h"

namespace {

TEST(Startup, ManifestIsBuiltOnItsOwnThreadWithAnEightMebibyteStack) {
  std::string name;
  size_t stack = 0;
  bool other_thread = false;
  const pthread_t caller = pthread_self();
  // The injected builder records the name and stack size of the thread it runs on, and whether
  // that thread differs from the caller. It then hands off to the real build_app_manifest, so
  // building still succeeds and the ASSERT_TRUE holds.
  auto app = zizo::build_program({.backend = std::make_unique<host::HeadlessBackend>(),
                                  .manifest_builder = [&](zizo::AssetTable page_files) {
                                    char buf[32] = {};
                                    pthread_getname_np(pthread_self(), buf, sizeof buf);
                                    name = buf;
                                    pthread_attr_t attr;
                                    // This fills attr with the running thread's actual attributes,
                                    // which must be released with pthread_attr_destroy afterwards.
                                    pthread_getattr_np(pthread_self(), &attr);
                                    pthread_attr_getstacksize(&attr, &stack);
                                    pthread_attr_destroy(&attr);
                                    other_thread = !pthread_equal(caller, pthread_self());
                                    return zizo::build_app_manifest(std::move(page_files));
                                  }});
  ASSERT_TRUE(app);
  EXPECT_TRUE(other_thread);
  EXPECT_EQ(stack, zizo::kManifestThreadStack);
  // The full constant is 32 characters long, so the next check really tests that the kept name is
  // truncated.
  EXPECT_EQ(std::string_view(zizo::kManifestThreadName).size(), 32u);
  EXPECT_EQ(name, std::string(zizo::kManifestThreadName).substr(0, 15));  // Linux keeps 15
}

// No new thread for this process: the limit on an account's processes and threads at nothing
// (root is exempt from it, so a root test process takes another account first).
void refuse_threads() {
  // setresuid sets the real, effective and saved IDs together, so the child cannot regain root. A
  // failure is only reported, and the case then fails on its expected output.
  if (::geteuid() == 0 && ::setresuid(65534, 65534, 65534) != 0) std::perror("setresuid");
  // With soft and hard limits at zero, creating a thread fails with EAGAIN. That is why the
  // expected line ends with "Resource temporarily unavailable".
  const rlimit none{0, 0};
  if (::setrlimit(RLIMIT_NPROC, &none) != 0) std::perror("setrlimit");
}

TEST(StartupDeathTest, EachFatalStartStopsWithStatus101AndItsLine) {
  struct Case {
    const char* name;
    std::function<void()> start;
    const char* line;
  } cases[] = {
      {"the manifest thread cannot be started",
       [] {
         // The backend is made before the limit takes effect, so only what build_program starts
         // afterwards meets the limit.
         auto backend = std::make_unique<host::HeadlessBackend>();
         refuse_threads();
         zizo::build_program({.backend = std::move(backend)});
       },
       "^unable to create thread with 8MiB stack: Resource temporarily unavailable\n$"},
      {"the manifest builder fails",
       [] {
         zizo::build_program({.backend = std::make_unique<host::HeadlessBackend>(),
                              .manifest_builder = [](zizo::AssetTable) -> zizo::AppManifest {
                                throw std::runtime_error("window label pattern is invalid");
                              }});
       },
       "window label pattern is invalid\nfailed to create the generated application context"},
      {"the application cannot be built",
       [] {
         auto backend = std::make_unique<host::HeadlessBackend>();
         backend->fail_init("cannot open display");
         zizo::build_program({.backend = std::move(backend)});
       },
       "error while building application: cannot open display"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The regex is matched against the child's stderr. Only the first case is anchored with ^ and
    // $, so its line must be the entire output; the others need only appear somewhere in it.
    EXPECT_EXIT(c.start(), ::testing::ExitedWithCode(101), c.line);
  }
}

}  // namespace

#include "host/app/app_core.h"
#include "sound/sound_state.h"
#include "test_app.h"

namespace {

TEST(Startup, PluginsAreRegisteredInOrderAndTheClickSoundFlagIsOn) {
  testing_support::RunningApp app([](std::unique_ptr<host::HeadlessBackend> backend) {
    return zizo::build_program({.backend = std::move(backend)});
  });
  // The plug-in list is read on the main thread through on_main, where the application's core is
  // used.
  std::vector<std::string> names = app.on_main([&] {
    std::vector<std::string> out;
    for (const auto& p : host::core_of(app.handle()).plugins) out.push_back(p->name());
    return out;
  });
  // The host's own plug-ins, then the program's seven in their order; the updater comes last,
  // from the setup hook.
  EXPECT_EQ(names, (std::vector<std::string>{"event", "window", "app", "sql", "global-shortcut",
                                             "notification", "dialog", "fs", "process", "autostart",
                                             "updater"}));
  EXPECT_TRUE(app.handle().state<zizo::SoundState>().get());
}

}  // namespace
