/*
 * Checks host::spawn and host::try_spawn. The task runs on a thread named from the options, and
 * its owner joins that thread. A stack no system can give makes try_spawn return a non-empty error
 * without running the task, and makes spawn print one failure line and exit with code 101.
 */
#include "host/run/spawn.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>
#include <string>

namespace {

// No system gives a thread a stack as large as the address space.
constexpr host::SpawnOptions kImpossible{.stack_size = SIZE_MAX / 2};

TEST(Spawn, RunsTheTaskOnANamedThreadThatItsOwnerJoins) {
  std::string name;
  host::Thread thread = host::spawn(
      [&] {
        char buf[32] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        name = buf;
      },
      {.name = "zizo-spawn-test-thread"});
  thread.join();
  EXPECT_FALSE(thread.joinable());
  EXPECT_EQ(name, "zizo-spawn-test");  // Linux keeps 15 bytes
}

TEST(Spawn, AThreadThatCannotBeHadIsAnErrorOrOneFatalLine) {
  bool ran = false;
  auto thread = host::try_spawn([&] { ran = true; }, kImpossible);
  ASSERT_FALSE(thread);
  EXPECT_FALSE(thread.error().empty());
  EXPECT_FALSE(ran);
  EXPECT_EXIT(host::spawn([] {}, kImpossible), testing::ExitedWithCode(101),
              "^failed to spawn thread: .+\n$");
}

}  // namespace
