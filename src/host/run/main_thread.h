#pragma once
// The one door to the main thread, the thread that runs the event loop. Every GTK and WebKit
// call, every window, tray and menu operation runs there; any other thread reaches it only
// through these calls.
#include <functional>
#include <future>
#include <type_traits>
#include <utility>

namespace host {

// What the event loop offers other threads; a backend implements it. Both calls are safe from
// any thread.
class MainThread {
 public:
  virtual ~MainThread() = default;
  // Runs `task` on the main thread, in order, even when called there.
  virtual void post(std::function<void()> task) = 0;
  virtual bool is_main_thread() const = 0;
};

// Runs `task` on the main thread: at once when already there, else queued in order. Any thread.
inline void run_on_main(MainThread& main, std::function<void()> task) {
  if (main.is_main_thread()) {
    task();
  } else {
    main.post(std::move(task));
  }
}

// Runs `task` on the main thread and waits for its result; at once when already there. Never
// from a thread that the main thread may be waiting on.
template <class F>
auto run_on_main_and_wait(MainThread& main, F&& task) -> decltype(task()) {
  if (main.is_main_thread()) return task();
  using R = decltype(task());
  std::promise<R> promise;
  auto future = promise.get_future();
  main.post([&] {
    if constexpr (std::is_void_v<R>) {
      task();
      promise.set_value();
    } else {
      promise.set_value(task());
    }
  });
  return future.get();
}

}  // namespace host
