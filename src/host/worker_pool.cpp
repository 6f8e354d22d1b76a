#include "host/worker_pool.h"

#include <algorithm>
#include <system_error>

namespace host {

WorkerPool::WorkerPool(unsigned threads) {
  if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 4u, 16u);
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back(&WorkerPool::work, queue_);
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->stopping = true;
  }
  queue_->ready.notify_all();
  // A task may drop the last reference to the application and so destroy the pool from one of
  // its own threads, which cannot join itself: then the threads finish on their own.
  const auto self = std::this_thread::get_id();
  const bool from_worker = std::any_of(threads_.begin(), threads_.end(),
                                       [self](const std::thread& t) { return t.get_id() == self; });
  for (auto& t : threads_) {
    if (from_worker) {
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

void WorkerPool::work(std::shared_ptr<Queue> queue) {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(queue->mutex);
      queue->ready.wait(lock, [&] { return queue->stopping || !queue->tasks.empty(); });
      if (queue->tasks.empty()) return;
      task = std::move(queue->tasks.front());
      queue->tasks.pop_front();
    }
    task();
  }
}

BlockingPool::BlockingPool(std::chrono::milliseconds keep_idle) { shared_->keep_idle = keep_idle; }

BlockingPool::~BlockingPool() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->ready.notify_all();
}

void BlockingPool::post(std::function<void()> task) {
  std::unique_lock lock(shared_->mutex);
  shared_->tasks.push_back(std::move(task));
  // Every queued task has an idle thread of its own, or a new one.
  if (shared_->tasks.size() <= shared_->idle) {
    lock.unlock();
    shared_->ready.notify_one();
    return;
  }
  try {
    std::thread(&BlockingPool::work, shared_).detach();
    ++shared_->threads;
  } catch (const std::system_error&) {
    // No thread to be had now: the task waits in the queue for the next thread that is free or
    // that a later post starts.
  }
}

unsigned BlockingPool::threads() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->threads;
}

void BlockingPool::work(std::shared_ptr<Shared> shared) {
  std::unique_lock lock(shared->mutex);
  for (;;) {
    while (shared->tasks.empty()) {
      if (shared->stopping) {
        --shared->threads;
        return;
      }
      ++shared->idle;
      const bool woken = shared->ready.wait_for(
          lock, shared->keep_idle, [&] { return shared->stopping || !shared->tasks.empty(); });
      --shared->idle;
      if (!woken) {
        --shared->threads;
        return;
      }
    }
    std::function<void()> task = std::move(shared->tasks.front());
    shared->tasks.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // its captures go before the lock is taken again
    lock.lock();
  }
}

}  // namespace host
