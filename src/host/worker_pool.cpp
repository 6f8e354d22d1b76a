#include "host/worker_pool.h"

#include <algorithm>

namespace host {

WorkerPool::WorkerPool(unsigned threads) : queue_(std::make_shared<Queue>()) {
  if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 4u, 16u);
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([q = queue_] { work(q); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->stopping = true;
  }
  queue_->ready.notify_all();
  // A worker may let go of the last reference to the application while it settles an answer;
  // it cannot wait for itself, so it is left to finish on its own.
  for (auto& t : threads_) {
    if (t.get_id() == std::this_thread::get_id()) {
      t.detach();
    } else {
      t.join();
    }
  }
}

void WorkerPool::post(std::function<void()> task) {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->tasks.push_back(std::move(task));
  }
  queue_->ready.notify_one();
}

void WorkerPool::work(std::shared_ptr<Queue> q) {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(q->mutex);
      q->ready.wait(lock, [&] { return q->stopping || !q->tasks.empty(); });
      if (q->tasks.empty()) return;
      task = std::move(q->tasks.front());
      q->tasks.pop_front();
    }
    task();
  }
}

}  // namespace host
