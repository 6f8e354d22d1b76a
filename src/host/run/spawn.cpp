/*
 * Starts POSIX threads and wraps each one in a move-only Thread handle. try_spawn builds the
 * attributes, packs the task and name into a heap Start record, and hands that record to run_start
 * on the new thread. spawn turns a failure into fatal, and spawn_detached drops the handle at
 * once. Every join, detach and move clears joinable_, so each pthread is joined or detached at
 * most once.
 */
#include "host/run/spawn.h"

#include <cstring>
#include <memory>
#include <utility>

#include "host/base/fatal.h"

namespace host {
namespace {

struct Start {
  std::function<void()> task;
  std::string name;
};

// An exception that leaves a thread's task ends the program, as it does for std::thread.
void* run_start(void* arg) noexcept {
  // Ownership is taken first so the record is freed when the task returns; try_spawn released it
  // only after pthread_create succeeded.
  std::unique_ptr<Start> start(static_cast<Start*>(arg));
  // Linux keeps 15 bytes of a thread's name.
  if (!start->name.empty()) pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
  start->task();
  return nullptr;
}

}  // namespace

Thread::Thread(Thread&& other) noexcept
    : id_(other.id_), joinable_(std::exchange(other.joinable_, false)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    // A joinable handle that is being overwritten is detached, as the destructor does.
    if (joinable_) detach();
    id_ = other.id_;
    joinable_ = std::exchange(other.joinable_, false);
  }
  return *this;
}

Thread::~Thread() {
  if (joinable_) detach();
}

void Thread::join() {
  if (!joinable_) return;
  joinable_ = false;
  pthread_join(id_, nullptr);
}

void Thread::detach() {
  if (!joinable_) return;
  joinable_ = false;
  pthread_detach(id_);
}

// A handle that was already joined or detached never matches, even on the thread it once named.
bool Thread::is_current() const { return joinable_ && pthread_equal(id_, pthread_self()); }

std::expected<Thread, std::string> try_spawn(std::function<void()> task, SpawnOptions options) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return std::unexpected(std::strerror(rc));
  // A stack_size of 0 keeps the default. A failure here skips pthread_create but still reaches
  // pthread_attr_destroy.
  int rc = options.stack_size ? pthread_attr_setstacksize(&attr, options.stack_size) : 0;
  auto start = std::make_unique<Start>(Start{std::move(task), std::move(options.name)});
  pthread_t id{};
  if (rc == 0) rc = pthread_create(&id, &attr, &run_start, start.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) return std::unexpected(std::strerror(rc));
  start.release();  // the thread owns it now
  return Thread(id);
}

Thread spawn(std::function<void()> task, SpawnOptions options) {
  auto thread = try_spawn(std::move(task), std::move(options));
  if (!thread) fatal("failed to spawn thread: " + thread.error());
  return std::move(*thread);
}

void spawn_detached(std::function<void()> task, SpawnOptions options) {
  spawn(std::move(task), std::move(options)).detach();
}

}  // namespace host
