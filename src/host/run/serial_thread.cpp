#include "host/run/serial_thread.h"

namespace host {

bool SerialThread::post(std::function<void()> task) {
  std::lock_guard lock(thread_mutex_);
  if (!tasks_->send(std::move(task))) return false;
  if (!thread_.joinable())
    thread_ = spawn(
        [tasks = tasks_] {
          while (auto next = tasks->receive()) (*next)();
        },
        options_);
  return true;
}

void SerialThread::stop() {
  tasks_->discard().clear();
  Thread thread;
  {
    std::lock_guard lock(thread_mutex_);
    thread = std::move(thread_);
  }
  if (!thread.joinable()) return;
  // Stopped from its own task: the thread ends by itself when the task returns.
  if (thread.is_current()) {
    thread.detach();
  } else {
    thread.join();
  }
}

}  // namespace host
