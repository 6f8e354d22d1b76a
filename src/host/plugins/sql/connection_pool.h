#pragma once
// A pool of SQLite connections on one database file, each served by a thread of its own, so no
// other work of the program (the worker pool, the blocking pool) can hold back a statement.
// Connections open lazily up to a maximum; a job waits in the pool's queue while all are busy.
//
// Every connection enforces foreign keys, runs in SQLite's defensive mode, can load no extension,
// may open no other database file, call only SQLite's ordinary functions and make no virtual
// table. A job's work is bounded by SqlLimits::statement_time,
// the wait on another connection's write lock included. submit() and close() are safe from any
// thread.
#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/plugins/sql/sql_limits.h"
#include "host/plugins/sql/sqlite_handle.h"

namespace host::sql {

class ConnectionPool {
 public:
  using Clock = std::chrono::steady_clock;

  // One piece of work for a connection thread. `fail` answers instead of `run` when the pool is
  // closed, or when `run` runs out of memory.
  struct Job {
    std::function<void(sqlite3*)> run;
    std::function<void(std::string)> fail;
  };

  // Opens the first connection on the calling thread and runs `prepare` on it (the migrations)
  // within the time limit; only then does the connection get its thread. When no file exists at
  // `file`, the database is created there, open to the user alone (0600), and put in
  // write-ahead-log mode; an existing file keeps its journal mode and its permissions. A file that
  // is not a database fails here, untouched.
  static std::expected<std::unique_ptr<ConnectionPool>, std::string> open(
      const std::filesystem::path& file, size_t max_connections, const SqlLimits& limits,
      const std::function<std::expected<void, std::string>(sqlite3*)>& prepare = {});

  ~ConnectionPool();
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  void submit(Job job);

  // Takes no more jobs; lets the queued ones run, interrupting whatever still runs at `deadline`;
  // then closes every connection (the last one to close folds the write-ahead log into the
  // file) and ends the threads. Waits for all of that.
  void close(Clock::time_point deadline = Clock::time_point::max());

  // For the statement runner: whether the connection's last failure was the time limit.
  static bool ran_out_of_time(sqlite3* db);
  // For the statement runner: what the running job was refused, where SQLite's own text does not
  // say (empty otherwise).
  static std::string refusal(sqlite3* db);

  // Internal: one connection with its thread, and what the threads share.
  struct Slot;
  struct State;

 private:
  explicit ConnectionPool(std::shared_ptr<State> state) : state_(std::move(state)) {}

  // Held by every connection thread too, so that a pool destroyed from one of its own jobs (the
  // last reference to the application dropped with an answer) stays valid for that thread.
  std::shared_ptr<State> state_;
};

}  // namespace host::sql
