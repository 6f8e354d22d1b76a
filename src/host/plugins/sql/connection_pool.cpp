#include "host/plugins/sql/connection_pool.h"

namespace host::sql {
namespace {

// Statements may only work on the pool's own file: attaching another is refused.
int refuse_attach(void*, int action, const char*, const char*, const char*, const char*) {
  return action == SQLITE_ATTACH ? SQLITE_DENY : SQLITE_OK;
}

std::expected<ConnectionPtr, std::string> open_connection(const std::filesystem::path& file,
                                                          bool create) {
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
  sqlite3_extended_result_codes(db.get(), 1);
  sqlite3_busy_timeout(db.get(), ConnectionPool::kBusyTimeoutMs);
  sqlite3_set_authorizer(db.get(), refuse_attach, nullptr);
  if (auto ok = exec_script(db.get(), "PRAGMA foreign_keys = ON"); !ok)
    return std::unexpected(ok.error());
  if (create) {
    if (auto ok = exec_script(db.get(), "PRAGMA journal_mode = WAL"); !ok)
      return std::unexpected(ok.error());
  }
  // Reads the header and schema, so a file that is not a database fails now, before any write.
  if (auto ok = exec_script(db.get(), "SELECT count(*) FROM sqlite_master"); !ok)
    return std::unexpected(ok.error());
  return db;
}

}  // namespace

ConnectionPool::Lease::~Lease() {
  if (pool_ && db_) pool_->release(std::move(db_));
}

std::expected<std::shared_ptr<ConnectionPool>, std::string> ConnectionPool::open(
    const std::filesystem::path& file, size_t max_connections) {
  std::error_code ec;
  const bool exists = std::filesystem::exists(file, ec);
  // Create only when the file is known to be absent; any doubt leaves the open to fail.
  const bool create = !exists && (!ec || ec == std::errc::no_such_file_or_directory);
  auto first = open_connection(file, create);
  if (!first) return std::unexpected(first.error());
  auto pool = std::make_shared<ConnectionPool>(file, std::max<size_t>(max_connections, 1));
  pool->idle_.push_back(std::move(*first));
  pool->open_ = 1;
  return pool;
}

std::expected<ConnectionPool::Lease, std::string> ConnectionPool::acquire() {
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [this] { return !idle_.empty() || open_ < max_; });
  if (!idle_.empty()) {
    ConnectionPtr db = std::move(idle_.back());
    idle_.pop_back();
    return Lease(shared_from_this(), std::move(db));
  }
  ++open_;
  lock.unlock();
  auto db = open_connection(file_, false);
  if (!db) {
    lock.lock();
    --open_;
    lock.unlock();
    freed_.notify_one();
    return std::unexpected(db.error());
  }
  return Lease(shared_from_this(), std::move(*db));
}

void ConnectionPool::release(ConnectionPtr db) {
  {
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(db));
  }
  freed_.notify_one();
}

}  // namespace host::sql
