#include "host/plugins/sql/statement_runner.h"

#include <charconv>
#include <cstring>
#include <functional>
#include <limits>

#include "host/plugins/sql/connection_pool.h"
#include "host/plugins/sql/sqlite_handle.h"
#include "host/utf8.h"

namespace host::sql {
namespace {

// The value index (0-based) a parameter takes: "$N", "?N", ":N", "@N" by number; a bare "?" by
// SQLite's own numbering. Other names have no value.
std::expected<size_t, std::string> value_index(sqlite3_stmt* stmt, int parameter) {
  const char* name = sqlite3_bind_parameter_name(stmt, parameter);
  if (!name) return static_cast<size_t>(parameter - 1);
  std::string_view digits(name + 1);
  size_t number = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || number == 0)
    return std::unexpected("unsupported parameter " + std::string(name) +
                           ": values are bound by position as $1, $2, ...");
  return number - 1;
}

std::expected<void, std::string> bind_value(sqlite3* db, sqlite3_stmt* stmt, int parameter,
                                            const json::value& v, size_t index) {
  int rc = SQLITE_OK;
  switch (v.kind()) {
    case json::kind::null:
      rc = sqlite3_bind_null(stmt, parameter);
      break;
    case json::kind::bool_:
      rc = sqlite3_bind_int64(stmt, parameter, v.get_bool() ? 1 : 0);
      break;
    case json::kind::int64:
      rc = sqlite3_bind_int64(stmt, parameter, v.get_int64());
      break;
    case json::kind::uint64:
      if (v.get_uint64() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return std::unexpected("value $" + std::to_string(index + 1) +
                               " does not fit a 64-bit integer");
      rc = sqlite3_bind_int64(stmt, parameter, static_cast<int64_t>(v.get_uint64()));
      break;
    case json::kind::double_:
      rc = sqlite3_bind_double(stmt, parameter, v.get_double());
      break;
    case json::kind::string: {
      const json::string& s = v.get_string();
      rc = sqlite3_bind_text(stmt, parameter, s.data(), static_cast<int>(s.size()),
                             SQLITE_TRANSIENT);
      break;
    }
    case json::kind::array:
    case json::kind::object:
      return std::unexpected("value $" + std::to_string(index + 1) +
                             " is an array or object; only null, booleans, numbers and texts "
                             "can be bound");
  }
  if (rc != SQLITE_OK) return std::unexpected(database_error(db));
  return {};
}

std::expected<void, std::string> bind_all(sqlite3* db, sqlite3_stmt* stmt,
                                          const json::array& values) {
  const int count = sqlite3_bind_parameter_count(stmt);
  for (int p = 1; p <= count; ++p) {
    auto index = value_index(stmt, p);
    if (!index) return std::unexpected(index.error());
    if (*index >= values.size())
      return std::unexpected("the statement needs value $" + std::to_string(*index + 1) + " but " +
                             std::to_string(values.size()) + " were given");
    if (auto ok = bind_value(db, stmt, p, values[*index], *index); !ok) return ok;
  }
  return {};
}

// Text as SQLite holds it, with invalid UTF-8 sequences replaced by U+FFFD so the answer stays
// valid JSON text.
json::string utf8_text(const unsigned char* p, size_t n, const json::storage_ptr& sp) {
  const std::string_view text(reinterpret_cast<const char*>(p), n);
  if (host::is_valid_utf8(text)) return json::string(text, sp);
  return json::string(host::utf8_lossy(text), sp);
}

json::value column_value(sqlite3_stmt* stmt, int column, const json::storage_ptr& sp) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
      return json::value(sqlite3_column_int64(stmt, column), sp);
    case SQLITE_FLOAT:
      return json::value(sqlite3_column_double(stmt, column), sp);
    case SQLITE_TEXT:
      return utf8_text(sqlite3_column_text(stmt, column),
                       static_cast<size_t>(sqlite3_column_bytes(stmt, column)), sp);
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, column));
      const int size = sqlite3_column_bytes(stmt, column);
      json::array out(sp);
      out.reserve(static_cast<size_t>(size));
      for (int i = 0; i < size; ++i) out.emplace_back(bytes[i]);
      return out;
    }
    default:
      return json::value(nullptr, sp);
  }
}

// The length of `text` as a JSON string, quotes included, as the serializer writes it.
size_t json_text_size(std::string_view text) {
  size_t n = 2;
  for (unsigned char c : text) {
    if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t')
      n += 2;
    else if (c < 0x20)
      n += 6;
    else
      n += 1;
  }
  return n;
}

size_t digits(int64_t v) {
  char buf[24];
  return static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, v).ptr - buf);
}

// What a column's value adds to the answer's JSON text, found without building it.
size_t value_text_size(sqlite3_stmt* stmt, int column) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
      return digits(sqlite3_column_int64(stmt, column));
    case SQLITE_FLOAT:
      return json::serialize(json::value(sqlite3_column_double(stmt, column))).size();
    case SQLITE_TEXT: {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
      const size_t n = static_cast<size_t>(sqlite3_column_bytes(stmt, column));
      const std::string_view text(p ? p : "", p ? n : 0);
      return host::is_valid_utf8(text) ? json_text_size(text)
                                       : json_text_size(host::utf8_lossy(text));
    }
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, column));
      const int size = sqlite3_column_bytes(stmt, column);
      size_t n = 2 + (size > 0 ? static_cast<size_t>(size) - 1 : 0);  // brackets and commas
      for (int i = 0; i < size; ++i) n += bytes[i] >= 100 ? 3 : bytes[i] >= 10 ? 2 : 1;
      return n;
    }
    default:
      return 4;  // null
  }
}

// The connection's last failure; the time limit's interruption is named as such.
std::string failure(sqlite3* db, const SqlLimits& limits) {
  if (ConnectionPool::ran_out_of_time(db))
    return "the statement ran longer than " + describe_time(limits.statement_time) +
           " and was interrupted";
  return database_error(db);
}

// Prepares and steps every statement of `query`; `on_row` sees each result row and may stop the
// run with an error of its own.
std::expected<void, std::string> run(
    sqlite3* db, std::string_view query, const json::array& values, const SqlLimits& limits,
    const std::function<std::expected<void, std::string>(sqlite3_stmt*)>& on_row) {
  if (query.find('\0') != std::string_view::npos)
    return std::unexpected("the query must not contain a NUL character");
  const char* at = query.data();
  const char* const end = query.data() + query.size();
  while (at < end) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, at, static_cast<int>(end - at), &raw, &tail) != SQLITE_OK)
      return std::unexpected(failure(db, limits));
    StatementPtr stmt(raw);
    at = tail ? tail : end;
    if (!stmt) continue;  // only blanks or a comment
    if (auto ok = bind_all(db, stmt.get(), values); !ok) return ok;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
      if (!on_row) continue;
      if (auto ok = on_row(stmt.get()); !ok) return ok;
    }
    if (rc != SQLITE_DONE) return std::unexpected(failure(db, limits));
  }
  return {};
}

// A pooled connection must go back without an open transaction: one left open by the text is
// undone, and the call reports that nothing of it stayed.
std::expected<void, std::string> finish(sqlite3* db, std::expected<void, std::string> outcome) {
  if (sqlite3_get_autocommit(db)) return outcome;
  (void)exec_script(db, "ROLLBACK");
  if (!outcome) return outcome;
  return std::unexpected("the statement left a transaction open; it was rolled back");
}

}  // namespace

std::expected<ExecuteResult, std::string> execute(sqlite3* db, std::string_view query,
                                                  const json::array& values,
                                                  const SqlLimits& limits) {
  const int64_t before = sqlite3_total_changes64(db);
  sqlite3_set_last_insert_rowid(db, 0);
  auto ok = finish(db, run(db, query, values, limits, nullptr));
  if (!ok) return std::unexpected(ok.error());
  return ExecuteResult{sqlite3_total_changes64(db) - before, sqlite3_last_insert_rowid(db)};
}

std::expected<json::array, std::string> select(sqlite3* db, std::string_view query,
                                               const json::array& values, const SqlLimits& limits) {
  // One arena for the whole answer: thousands of small rows, freed at once.
  json::storage_ptr sp = json::make_shared_resource<json::monotonic_resource>();
  json::array rows(sp);
  // The answer's size as JSON text, counted before each value is built: "[" and "]".
  size_t size = 2;
  const auto too_large = [&limits] {
    return std::unexpected("the answer is larger than " + describe_size(limits.answer_bytes) +
                           " and was not sent");
  };
  auto ok = finish(
      db,
      run(db, query, values, limits, [&](sqlite3_stmt* stmt) -> std::expected<void, std::string> {
        const int columns = sqlite3_column_count(stmt);
        size += (rows.empty() ? 0 : 1) + 2;  // a comma, "{" and "}"
        for (int c = 0; c < columns; ++c) {
          const char* name = sqlite3_column_name(stmt, c);
          size += (c ? 1 : 0) + json_text_size(name ? name : "") + 1 + value_text_size(stmt, c);
          if (size > limits.answer_bytes) return too_large();
        }
        json::object row(static_cast<size_t>(columns), sp);
        for (int c = 0; c < columns; ++c)
          row.insert_or_assign(sqlite3_column_name(stmt, c), column_value(stmt, c, sp));
        rows.push_back(std::move(row));
        return {};
      }));
  if (!ok) return std::unexpected(ok.error());
  return rows;
}

}  // namespace host::sql
