#pragma once
// RAII for SQLite's connection and statement handles, and the one format of database errors.
#include <sqlite3.h>

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace host::sql {

struct ConnectionCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using ConnectionPtr = std::unique_ptr<sqlite3, ConnectionCloser>;
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// "error returned from database: (code: N) message", from the connection's last error.
std::string database_error(sqlite3* db);

// Runs a script of statements without values (sqlite3_exec); the error in the format above.
std::expected<void, std::string> exec_script(sqlite3* db, const std::string& sql);

// Prepares one statement of `sql`; the error in the format above.
std::expected<StatementPtr, std::string> prepare(sqlite3* db, std::string_view sql);

}  // namespace host::sql
