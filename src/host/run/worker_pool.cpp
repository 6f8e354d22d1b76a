#include "host/run/worker_pool.h"

#include <algorithm>
#include <thread>

namespace host {

WorkerPool::WorkerPool(unsigned threads) {
  if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 4u, 16u);
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i)
    threads_.push_back(spawn([tasks = tasks_] { work(tasks); }));
}

WorkerPool::~WorkerPool() {
  tasks_->close();  // the queued tasks still run
  // A task may drop the last reference to the application and so destroy the pool from one of
  // its own threads, which cannot join itself: then the threads finish on their own.
  const bool from_worker =
      std::any_of(threads_.begin(), threads_.end(), [](const Thread& t) { return t.is_current(); });
  for (auto& t : threads_) {
    if (from_worker) {
      t.detach();
    } else {
      t.join();
    }
  }
}

void WorkerPool::post(std::function<void()> task) { (void)tasks_->send(std::move(task)); }

void WorkerPool::work(std::shared_ptr<Tasks> tasks) {
  while (auto task = tasks->receive()) (*task)();
}

BlockingPool::BlockingPool(std::chrono::milliseconds keep_idle) { shared_->keep_idle = keep_idle; }

BlockingPool::~BlockingPool() { shared_->tasks.close(); }

void BlockingPool::post(std::function<void()> task) {
  // Every queued task has an idle thread of its own, or a new one.
  const auto sent = shared_->tasks.send(std::move(task));
  if (!sent || sent.awaited) return;
  ++shared_->threads;
  if (auto thread = try_spawn([shared = shared_] { work(shared); })) {
    thread->detach();
  } else {
    // No thread to be had now: the task waits in the queue for the next thread that is free or
    // that a later post starts.
    --shared_->threads;
  }
}

unsigned BlockingPool::threads() const { return shared_->threads; }

void BlockingPool::work(std::shared_ptr<Shared> shared) {
  using Task = std::function<void()>;
  for (;;) {
    auto next = shared->tasks.receive_for(shared->keep_idle);
    if (!std::holds_alternative<Task>(next)) break;  // idle too long, or the pool is gone
    std::get<Task>(next)();
  }
  --shared->threads;
}

}  // namespace host
