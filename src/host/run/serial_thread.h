#pragma once
// One thread that runs its tasks in order, started with the first task: for work that must not
// wait behind anything else of the program. post() and stop() are safe from any thread, also
// from one of its own tasks.
#include <functional>
#include <memory>
#include <mutex>

#include "host/run/mailbox.h"
#include "host/run/spawn.h"

namespace host {

class SerialThread {
 public:
  explicit SerialThread(SpawnOptions options = {}) : options_(std::move(options)) {}
  SerialThread(const SerialThread&) = delete;
  SerialThread& operator=(const SerialThread&) = delete;
  ~SerialThread() { stop(); }

  // False once stopped.
  bool post(std::function<void()> task);
  // Waits for the running task; the queued ones are dropped.
  void stop();

 private:
  using Tasks = Mailbox<std::function<void()>>;

  SpawnOptions options_;
  // Held by the thread too, so that it stays valid for a thread that outlives its owner.
  std::shared_ptr<Tasks> tasks_ = std::make_shared<Tasks>();
  std::mutex thread_mutex_;  // over starting the thread, so that two first tasks start one
  Thread thread_;
};

}  // namespace host
