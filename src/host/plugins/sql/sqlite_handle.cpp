/*
 * Wraps SQLite calls so each failure returns one error text built from the connection's last
 * error.
 */
#include "host/plugins/sql/sqlite_handle.h"

namespace host::sql {

std::string database_error(sqlite3* db) {
  // Without a connection there is no last error, so the generic SQLITE_ERROR code and its text are
  // used.
  const int code = db ? sqlite3_extended_errcode(db) : SQLITE_ERROR;
  const char* message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  return "error returned from database: (code: " + std::to_string(code) + ") " + message;
}

std::expected<void, std::string> exec_script(sqlite3* db, const std::string& sql) {
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
    return std::unexpected(database_error(db));
  return {};
}

std::expected<StatementPtr, std::string> prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  // Text after the first statement is ignored, since no tail pointer is requested.
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK)
    return std::unexpected(database_error(db));
  return StatementPtr(raw);
}

}  // namespace host::sql
