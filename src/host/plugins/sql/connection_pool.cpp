#include "host/plugins/sql/connection_pool.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>

#include "host/run/mailbox.h"
#include "host/run/spawn.h"

namespace host::sql {

struct ConnectionPool::Slot {
  ConnectionPtr db;
  // When the running job must stop (steady clock ticks); the maximum while the thread is idle.
  std::atomic<Clock::rep> deadline{Clock::time_point::max().time_since_epoch().count()};
  std::atomic<bool> timed_out{false};
  bool finished = false;  // under the pool's mutex: the thread has left serve()
  std::string refusal;    // why the authorizer last refused, for the running job's error
  Thread thread;

  void lower_deadline(Clock::time_point t) {
    const Clock::rep ticks = t.time_since_epoch().count();
    Clock::rep now = deadline.load();
    while (ticks < now && !deadline.compare_exchange_weak(now, ticks)) {
    }
  }
  bool past_deadline() {
    if (Clock::now().time_since_epoch().count() <= deadline.load()) return false;
    timed_out = true;
    return true;
  }
};

struct ConnectionPool::State : std::enable_shared_from_this<ConnectionPool::State> {
  State(std::filesystem::path f, size_t m, SqlLimits l)
      : file(std::move(f)), max(std::max<size_t>(m, 1)), limits(l) {}
  const std::filesystem::path file;
  const size_t max;
  const SqlLimits limits;
  Mailbox<Job> jobs;  // closed when the pool closes
  std::mutex mutex;
  std::vector<std::shared_ptr<Slot>> slots;  // threads started, connection open or opening
  // Held while a connection closes. SQLite checkpoints the log into the main file and removes it
  // only when the closing connection is the file's last; two closing at once each see the
  // other and both leave the log behind.
  std::mutex closing_mutex;
  bool closing = false;
  Clock::time_point close_deadline = Clock::time_point::max();

  void start(std::shared_ptr<Slot> slot);  // under mutex
  static void serve(std::shared_ptr<State> self, std::shared_ptr<Slot> slot);
  Clock::time_point job_deadline() const {  // under mutex
    return std::min(Clock::now() + limits.statement_time, close_deadline);
  }
};

namespace {

using Slot = ConnectionPool::Slot;
using Clock = ConnectionPool::Clock;

// The slot of the connection thread running now, for ran_out_of_time().
thread_local Slot* current_slot = nullptr;

// How much SQLite itself may hold for the whole process: a page asking for a huge cache or an
// in-memory sort gets an out-of-memory error from SQLite instead of the program's memory.
constexpr sqlite3_int64 kSqliteHeapLimit = sqlite3_int64{512} << 20;
// The largest text, blob or row SQLite builds; an answer can carry no larger value anyway.
constexpr int kMaxValueLength = 64 << 20;
// How many virtual-machine steps pass between two looks at the clock.
constexpr int kProgressSteps = 1000;

// The SQL functions a statement may call: SQLite's core, date, aggregate, window, math and JSON
// functions, which work on their arguments alone. What the build adds beside them reaches past
// the statement (fts3_tokenizer takes and hands out raw pointers, load_extension loads code,
// the R-tree and full-text helpers parse raw node blobs); none of it serves the journal.
constexpr std::string_view kAllowedFunctions[] = {
    // core
    "abs", "changes", "char", "coalesce", "format", "glob", "hex", "ifnull", "iif", "instr",
    "last_insert_rowid", "length", "like", "likelihood", "likely", "lower", "ltrim", "max", "min",
    "nullif", "printf", "quote", "random", "randomblob", "replace", "round", "rtrim", "sign",
    "soundex", "sqlite_source_id", "sqlite_version", "substr", "substring", "total_changes", "trim",
    "typeof", "unicode", "unlikely", "upper", "zeroblob",
    // date and time
    "current_date", "current_time", "current_timestamp", "date", "datetime", "julianday",
    "strftime", "time", "unixepoch",
    // aggregate and window
    "avg", "count", "group_concat", "sum", "total", "cume_dist", "dense_rank", "first_value", "lag",
    "last_value", "lead", "nth_value", "ntile", "percent_rank", "rank", "row_number",
    // math
    "acos", "acosh", "asin", "asinh", "atan", "atan2", "atanh", "ceil", "ceiling", "cos", "cosh",
    "degrees", "exp", "floor", "ln", "log", "log10", "log2", "mod", "pi", "pow", "power", "radians",
    "sin", "sinh", "sqrt", "tan", "tanh", "trunc",
    // JSON
    "->", "->>", "json", "json_array", "json_array_length", "json_extract", "json_group_array",
    "json_group_object", "json_insert", "json_object", "json_patch", "json_quote", "json_remove",
    "json_replace", "json_set", "json_type", "json_valid",
    // SQLite's own, called by ALTER TABLE's rewrite of the schema; no statement can name them
    "sqlite_drop_column", "sqlite_rename_column", "sqlite_rename_quotefix", "sqlite_rename_table",
    "sqlite_rename_test"};

bool allowed_function(const char* name) {
  if (!name) return false;
  // SQLite looks names up without regard to ASCII case, and reports them as written.
  std::string lower(name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return std::ranges::find(kAllowedFunctions, lower) != std::end(kAllowedFunctions);
}

// Statements may only work on the pool's own file, call the functions above, and make no
// virtual table (each module is code of its own, fts3's with its tokenizer pointers) and no
// temporary table, nor trust the schema.
int authorize(void* slot, int action, const char* a, const char* b, const char* database,
              const char*) {
  if (action == SQLITE_CREATE_TABLE && database && std::strcmp(database, "temp") == 0)
    action = SQLITE_CREATE_TEMP_TABLE;  // CREATE TABLE temp.name
  switch (action) {
    case SQLITE_ATTACH:
      return SQLITE_DENY;
    case SQLITE_FUNCTION:
      return allowed_function(b) ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_CREATE_VTABLE:
      static_cast<Slot*>(slot)->refusal =
          std::string("virtual tables may not be created (module ") + (b ? b : "") + ")";
      return SQLITE_DENY;
    case SQLITE_CREATE_TEMP_TABLE:
      // SQLite trusts the temporary schema: a default there would run any function unasked.
      static_cast<Slot*>(slot)->refusal = "temporary tables may not be created";
      return SQLITE_DENY;
    case SQLITE_PRAGMA:
      // Read, they say what the connection does. Set, trusted_schema would let the schema run
      // any function, and the two folders would send SQLite's files of the whole process
      // wherever the page names.
      if (!b || !a) return SQLITE_OK;
      for (const char* name : {"trusted_schema", "temp_store_directory", "data_store_directory"}) {
        if (sqlite3_stricmp(a, name) != 0) continue;
        static_cast<Slot*>(slot)->refusal = std::string(name) + " may not be changed";
        return SQLITE_DENY;
      }
      return SQLITE_OK;
    default:
      return SQLITE_OK;
  }
}

int on_progress(void* slot) { return static_cast<Slot*>(slot)->past_deadline() ? 1 : 0; }

// Waits on another connection's lock until the job's deadline, not longer.
int on_busy(void* slot, int attempt) {
  auto* s = static_cast<Slot*>(slot);
  if (s->past_deadline()) return 0;
  const auto step = std::chrono::milliseconds(std::min(1 << std::min(attempt, 5), 20));
  const auto until =
      std::min(Clock::now() + step, Clock::time_point(Clock::duration(s->deadline.load())));
  std::this_thread::sleep_until(until);
  return 1;
}

std::expected<ConnectionPtr, std::string> open_connection(const std::filesystem::path& file,
                                                          bool create, Slot* slot) {
  static std::once_flag heap_limit;
  std::call_once(heap_limit, [] { sqlite3_hard_heap_limit64(kSqliteHeapLimit); });
  sqlite3* raw = nullptr;
  // No URI interpretation: the path names a file, whatever characters it holds.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  if (create) flags |= SQLITE_OPEN_CREATE;
  const int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
  ConnectionPtr db(raw);
  if (rc != SQLITE_OK) {
    if (db) sqlite3_extended_result_codes(db.get(), 1);
    return std::unexpected(database_error(db.get()));
  }
  sqlite3* d = db.get();
  sqlite3_extended_result_codes(d, 1);
  // Defensive: no writable schema, no journal switched off, no raw page writes; nothing the
  // page can send leaves the file corrupt.
  sqlite3_db_config(d, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(d, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_limit(d, SQLITE_LIMIT_LENGTH, kMaxValueLength);
  sqlite3_limit(d, SQLITE_LIMIT_ATTACHED, 0);
  // Functions named in the schema (a column's default) are not shown to the authorizer: there only
  // those SQLite marks harmless may run. (The temporary schema is always trusted, hence no
  // temporary tables.)
  sqlite3_db_config(d, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_set_authorizer(d, authorize, slot);
  sqlite3_progress_handler(d, kProgressSteps, on_progress, slot);
  sqlite3_busy_handler(d, on_busy, slot);
  if (auto ok = exec_script(d, "PRAGMA foreign_keys = ON"); !ok) return std::unexpected(ok.error());
  if (create) {
    if (auto ok = exec_script(d, "PRAGMA journal_mode = WAL"); !ok)
      return std::unexpected(ok.error());
  }
  // Reads the header and schema, so a file that is not a database fails now, before any write.
  if (auto ok = exec_script(d, "SELECT count(*) FROM sqlite_master"); !ok)
    return std::unexpected(ok.error());
  return db;
}

}  // namespace

ConnectionPool::~ConnectionPool() { close(); }

std::expected<std::unique_ptr<ConnectionPool>, std::string> ConnectionPool::open(
    const std::filesystem::path& file, size_t max_connections, const SqlLimits& limits,
    const std::function<std::expected<void, std::string>(sqlite3*)>& prepare) {
  std::error_code ec;
  const bool exists = std::filesystem::exists(file, ec);
  // Create only when the file is known to be absent; any doubt leaves the open to fail.
  bool create = !exists && (!ec || ec == std::errc::no_such_file_or_directory);
  if (create) {
    // SQLite would make it 0644 less the file-creation mask, readable by every account; its log
    // and shared-memory files take the database's mode. An empty file is an empty database.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
    } else if (errno == EEXIST) {
      create = false;  // made by someone else meanwhile: a file that existed
    }
  }
  auto slot = std::make_shared<Slot>();
  slot->lower_deadline(Clock::now() + limits.statement_time);
  auto db = open_connection(file, create, slot.get());
  if (!db) return std::unexpected(db.error());
  slot->db = std::move(*db);
  if (prepare) {
    current_slot = slot.get();
    auto ok = prepare(slot->db.get());
    current_slot = nullptr;
    if (!ok) return std::unexpected(ok.error());
  }
  slot->deadline = Clock::time_point::max().time_since_epoch().count();
  auto state = std::make_shared<State>(file, max_connections, limits);
  std::lock_guard lock(state->mutex);
  state->start(std::move(slot));
  return std::unique_ptr<ConnectionPool>(new ConnectionPool(state));
}

void ConnectionPool::State::start(std::shared_ptr<Slot> slot) {
  // Threads that gave up (their connection could not open) are done with by now.
  std::erase_if(slots, [](const std::shared_ptr<Slot>& s) {
    if (!s->finished) return false;
    if (s->thread.joinable()) s->thread.join();
    return true;
  });
  slot->thread =
      spawn([self = shared_from_this(), slot]() mutable { serve(std::move(self), slot); });
  slots.push_back(std::move(slot));
}

void ConnectionPool::submit(Job job) {
  State& st = *state_;
  const auto sent = st.jobs.send(std::move(job));
  if (!sent) {
    if (job.fail) job.fail("the database is closed");
    return;
  }
  if (sent.awaited) return;
  // No connection is free for it: another one opens, up to the maximum. Once the pool closes,
  // the threads it has serve what is queued.
  std::lock_guard lock(st.mutex);
  if (st.closing) return;
  const size_t live = static_cast<size_t>(
      std::ranges::count_if(st.slots, [](const auto& s) { return !s->finished; }));
  if (live < st.max) st.start(std::make_shared<Slot>());
}

void ConnectionPool::State::serve(std::shared_ptr<State> self, std::shared_ptr<Slot> slot) {
  State& st = *self;
  current_slot = slot.get();
  if (!slot->db) {
    slot->lower_deadline(Clock::now() + st.limits.statement_time);
    auto db = open_connection(st.file, false, slot.get());
    slot->deadline = Clock::time_point::max().time_since_epoch().count();
    if (!db) {
      // The pool's other connections serve the queue; with none left, the queue fails.
      std::deque<Job> orphans;
      {
        std::lock_guard lock(st.mutex);
        slot->finished = true;
        const bool alone =
            std::ranges::none_of(st.slots, [](const auto& s) { return !s->finished; });
        if (alone) orphans = st.jobs.take_all();
      }
      for (Job& j : orphans)
        if (j.fail) j.fail(db.error());
      return;
    }
    slot->db = std::move(*db);
  }
  sqlite3* db = slot->db.get();
  while (auto next = st.jobs.receive()) {
    Job& job = *next;
    {
      std::lock_guard lock(st.mutex);
      slot->timed_out = false;
      slot->refusal.clear();
      slot->deadline = st.job_deadline().time_since_epoch().count();
    }
    std::string failure;
    try {
      job.run(db);
    } catch (const std::bad_alloc&) {
      failure = "out of memory while running the statement";
    } catch (const std::exception& e) {
      failure = e.what();
    }
    if (!failure.empty()) {
      // Whatever the statement left open is undone before the connection serves again.
      if (!sqlite3_get_autocommit(db)) (void)exec_script(db, "ROLLBACK");
      try {
        if (job.fail) job.fail(failure);
      } catch (...) {
      }
    }
    next.reset();  // its answer channel goes now, not with the next job
    slot->deadline = Clock::time_point::max().time_since_epoch().count();
  }
  {
    std::lock_guard closing(st.closing_mutex);
    slot->db.reset();
  }
  std::lock_guard lock(st.mutex);
  slot->finished = true;
}

void ConnectionPool::close(Clock::time_point deadline) {
  State& st = *state_;
  std::vector<std::shared_ptr<Slot>> slots;
  {
    std::lock_guard lock(st.mutex);
    // Closed under the mutex, so that no connection starts after the threads are taken.
    st.jobs.close();
    st.closing = true;
    st.close_deadline = std::min(st.close_deadline, deadline);
    for (auto& s : st.slots) s->lower_deadline(st.close_deadline);
    slots.swap(st.slots);
  }
  for (auto& s : slots) {
    if (!s->thread.joinable()) continue;
    // Closed from one of its own jobs: that thread ends by itself once the job returns.
    if (s->thread.is_current()) {
      s->thread.detach();
    } else {
      s->thread.join();
    }
  }
}

bool ConnectionPool::ran_out_of_time(sqlite3*) { return current_slot && current_slot->timed_out; }

std::string ConnectionPool::refusal(sqlite3*) {
  return current_slot ? current_slot->refusal : std::string();
}

}  // namespace host::sql
