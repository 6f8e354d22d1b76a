#pragma once
// A fixed pool of worker threads for the bridge's asynchronous operations (SQL statements, the
// save dialog's answer, the updater) and blocking tasks. post() is safe from any thread.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace host {

class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads = 0);
  // Stops the workers once the queued tasks are done and waits for them, except for the worker
  // that runs the destructor itself (a task that dropped the application's last reference):
  // that one is detached and ends when its task returns.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void post(std::function<void()> task);

 private:
  // Shared with the threads, so that a worker outliving the pool still has its queue.
  struct Queue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> tasks;
    bool stopping = false;
  };
  static void work(std::shared_ptr<Queue> queue);

  std::shared_ptr<Queue> queue_;
  std::vector<std::thread> threads_;
};

}  // namespace host
