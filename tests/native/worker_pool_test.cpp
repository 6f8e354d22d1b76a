#include "host/worker_pool.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>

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

}  // namespace
