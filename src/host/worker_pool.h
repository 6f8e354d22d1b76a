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
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void post(std::function<void()> task);

 private:
  // Held by every worker too, so that a pool destroyed from one of its own tasks stays valid
  // for the threads that finish after it.
  struct Queue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> tasks;
    bool stopping = false;
  };
  static void work(std::shared_ptr<Queue> queue);

  std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
  std::vector<std::thread> threads_;
};

}  // namespace host
