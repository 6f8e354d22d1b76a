#pragma once
// A pool of SQLite connections on one database file. Connections open lazily up to a maximum;
// acquire() waits while all are in use. Every connection enforces foreign keys, waits on a locked
// database instead of failing at once, and may open no other database file. Safe from any thread.
#include <condition_variable>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/plugins/sql/sqlite_handle.h"

namespace host::sql {

class ConnectionPool : public std::enable_shared_from_this<ConnectionPool> {
 public:
  // How long a statement waits for another connection's write lock.
  static constexpr int kBusyTimeoutMs = 10'000;

  // A connection held exclusively until the lease ends.
  class Lease {
   public:
    Lease(std::shared_ptr<ConnectionPool> pool, ConnectionPtr db)
        : pool_(std::move(pool)), db_(std::move(db)) {}
    Lease(Lease&&) = default;
    Lease& operator=(Lease&&) = delete;
    ~Lease();
    sqlite3* get() const { return db_.get(); }

   private:
    std::shared_ptr<ConnectionPool> pool_;
    ConnectionPtr db_;
  };

  // Opens the pool's first connection. When no file exists at `file`, the database is created
  // there and put in write-ahead-log mode; an existing file keeps its journal mode. A file that
  // is not a database fails here, untouched.
  static std::expected<std::shared_ptr<ConnectionPool>, std::string> open(
      const std::filesystem::path& file, size_t max_connections);

  std::expected<Lease, std::string> acquire();

  const std::filesystem::path& file() const { return file_; }

  ConnectionPool(std::filesystem::path file, size_t max_connections)
      : file_(std::move(file)), max_(max_connections) {}

 private:
  void release(ConnectionPtr db);

  std::filesystem::path file_;
  size_t max_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<ConnectionPtr> idle_;
  size_t open_ = 0;  // connections idle or leased
};

}  // namespace host::sql
