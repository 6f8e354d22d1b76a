#include "host/run/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

namespace {

// A task may drop the last reference to what owns the pool (the application, after an
// asynchronous command answered while the run was ending).
TEST(WorkerPool, DestroyedFromOneOfItsOwnTasks) {
  auto pool = std::make_unique<host::WorkerPool>(2);
  std::promise<void> done;
  host::WorkerPool* raw = pool.get();
  raw->post([&pool, &done] {
    pool.reset();
    done.set_value();
  });
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(pool, nullptr);
}

// Tasks that block (more of them than there are workers) hold back neither a short task on the
// workers nor a further task of the blocking pool; once they end, the idle threads go.
TEST(BlockingPool, BlockedTasksHoldBackNothing) {
  host::WorkerPool workers(4);
  host::BlockingPool blocking(std::chrono::milliseconds(100));
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  const unsigned blocked = workers.size() * 2 + 1;
  std::atomic<unsigned> ended{0};
  std::promise<void> all_ended;
  for (unsigned i = 0; i < blocked; ++i) {
    // Half of them are handed on from a worker, as the bridge's operations do.
    auto task = [&, released] {
      released.wait();
      if (++ended == blocked) all_ended.set_value();
    };
    if (i % 2) {
      workers.post([&blocking, task] { blocking.post(task); });
    } else {
      blocking.post(task);
    }
  }
  std::promise<void> short_blocking, short_worker;
  blocking.post([&] { short_blocking.set_value(); });
  workers.post([&] { short_worker.set_value(); });
  EXPECT_EQ(short_blocking.get_future().wait_for(std::chrono::seconds(20)),
            std::future_status::ready);
  EXPECT_EQ(short_worker.get_future().wait_for(std::chrono::seconds(20)),
            std::future_status::ready);
  EXPECT_EQ(ended.load(), 0u);
  // The tasks handed on from workers may still be on their way: each gets a thread of its own.
  for (int i = 0; i < 800 && blocking.threads() < blocked; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_GE(blocking.threads(), blocked);

  release.set_value();
  ASSERT_EQ(all_ended.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  for (int i = 0; i < 400 && blocking.threads() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_EQ(blocking.threads(), 0u);
}

}  // namespace
