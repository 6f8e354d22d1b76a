#pragma once
// The host's asynchronous run time: two pools for work that must not run on the main thread.
//
// - WorkerPool: a fixed number of threads for short tasks that end on their own in a moment
//   (parsing, answering from memory, handing work on). A task here must never wait on the
//   network, a child process, a person or another task.
// - BlockingPool: for anything that can block for long (the updater's HTTP requests, the
//   installer, the registration refresh's tools). It starts a thread whenever no idle one can
//   take a task, so no number of blocked tasks can hold back another task of either pool; idle
//   threads end after a while.
//
// Journal statements run on a thread per connection, in neither pool. post() of both pools is
// safe from any thread, also from one of their own tasks.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "host/run/mailbox.h"
#include "host/run/spawn.h"

namespace host {

class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads = 0);  // 0: clamp(CPUs, 4, 16)
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void post(std::function<void()> task);
  unsigned size() const { return static_cast<unsigned>(threads_.size()); }

 private:
  using Tasks = Mailbox<std::function<void()>>;
  // Held by every worker too, so that a pool destroyed from one of its own tasks stays valid
  // for the threads that finish after it.
  static void work(std::shared_ptr<Tasks> tasks);

  std::shared_ptr<Tasks> tasks_ = std::make_shared<Tasks>();
  std::vector<Thread> threads_;
};

class BlockingPool {
 public:
  explicit BlockingPool(std::chrono::milliseconds keep_idle = std::chrono::seconds(10));
  // Idle threads end at once; a thread inside a task ends after it. Nothing waits for them,
  // since a blocked task may take minutes (its own limits end it).
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  void post(std::function<void()> task);
  // Threads that exist now, busy or idle.
  unsigned threads() const;

 private:
  struct Shared {
    Mailbox<std::function<void()>> tasks;
    std::atomic<unsigned> threads{0};
    std::chrono::milliseconds keep_idle;
  };
  static void work(std::shared_ptr<Shared> shared);

  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace host
