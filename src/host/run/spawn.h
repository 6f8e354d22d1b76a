#pragma once
// Every thread of the program starts here, so a thread that cannot be had is met the same way
// everywhere. Any thread.
#include <pthread.h>

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace host {

struct SpawnOptions {
  std::string name;  // the thread's name as tools show it (Linux keeps 15 bytes); empty: none
  std::size_t stack_size = 0;  // bytes; 0: the system's default
};

// A started thread: joined or detached once, by its owner. Move-only; one still joinable when
// it goes is detached.
class Thread {
 public:
  Thread() = default;
  Thread(Thread&& other) noexcept;
  Thread& operator=(Thread&& other) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread();

  bool joinable() const { return joinable_; }
  void join();
  void detach();
  // Whether the calling thread is this one.
  bool is_current() const;

 private:
  friend std::expected<Thread, std::string> try_spawn(std::function<void()>, SpawnOptions);
  explicit Thread(pthread_t id) : id_(id), joinable_(true) {}
  pthread_t id_{};
  bool joinable_ = false;
};

// Starts `task` on a new thread, or answers why none could be started.
std::expected<Thread, std::string> try_spawn(std::function<void()> task, SpawnOptions options = {});
// Starts `task` on a new thread; a thread that cannot be started stops the program.
Thread spawn(std::function<void()> task, SpawnOptions options = {});
// Starts `task` on a new thread that nobody joins; a thread that cannot be started stops the
// program.
void spawn_detached(std::function<void()> task, SpawnOptions options = {});

}  // namespace host
