#include "host/plugins/sql/statement_runner.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "host/plugins/sql/connection_pool.h"
#include "host/plugins/sql/sqlite_handle.h"
#include "host/base/utf8.h"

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

// Appends `text` as a JSON string, written as the JSON library writes it: quotes, backslashes
// and control characters escaped, everything else as it is. Invalid UTF-8 sequences become
// U+FFFD first, so the answer stays valid JSON text.
void append_json_string(std::string& out, std::string_view text) {
  if (!host::is_valid_utf8(text)) {
    append_json_string(out, host::utf8_lossy(text));
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  size_t plain = 0;  // start of the run not yet copied
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xf];
    }
  }
  out.append(text, plain, text.size() - plain);
  out += '"';
}

void append_column_value(std::string& out, sqlite3_stmt* stmt, int column) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER: {
      char buf[24];
      const auto end = std::to_chars(buf, buf + sizeof buf, sqlite3_column_int64(stmt, column)).ptr;
      out.append(buf, end);
      return;
    }
    case SQLITE_FLOAT:
      // The JSON library's own form of a double, so reals read back exactly.
      out += json::serialize(json::value(sqlite3_column_double(stmt, column)));
      return;
    case SQLITE_TEXT: {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
      const size_t n = static_cast<size_t>(sqlite3_column_bytes(stmt, column));
      append_json_string(out, std::string_view(p ? p : "", p ? n : 0));
      return;
    }
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, column));
      const int size = sqlite3_column_bytes(stmt, column);
      out += '[';
      for (int i = 0; i < size; ++i) {
        if (i) out += ',';
        char buf[4];
        out.append(buf, std::to_chars(buf, buf + sizeof buf, bytes[i]).ptr);
      }
      out += ']';
      return;
    }
    default:
      out += "null";
  }
}

// The length of `text` as a JSON string, quotes included, as append_json_string writes it.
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

// What a column's value adds to the answer's text at most, cheaply: a text grows at most six
// times when escaped (or three times when invalid bytes are replaced), a blob four times.
size_t value_size_bound(sqlite3_stmt* stmt, int column) {
  // The type first: asking an integer's size in bytes would turn it into text.
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_TEXT:
      return 6 * static_cast<size_t>(sqlite3_column_bytes(stmt, column)) + 2;
    case SQLITE_BLOB:
      return 4 * static_cast<size_t>(sqlite3_column_bytes(stmt, column)) + 2;
    default:
      return 32;  // a number or null
  }
}

size_t digits(int64_t v) {
  char buf[24];
  return static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, v).ptr - buf);
}

// The exact length a column's value adds, for values that may not fit: found without writing.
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

// How one statement's rows are written: each distinct column name once, where it first appears,
// with the value of the last column of that name (what an object keyed by name holds).
struct RowShape {
  std::vector<std::pair<std::string, int>> keys;  // `"name":` and the column it takes

  void plan(sqlite3_stmt* s) {
    keys.clear();
    const int columns = sqlite3_column_count(s);
    std::vector<std::string> names;
    for (int c = 0; c < columns; ++c) {
      const char* name = sqlite3_column_name(s, c);
      names.emplace_back(name ? name : "");
    }
    for (int c = 0; c < columns; ++c) {
      if (std::find(names.begin(), names.begin() + c, names[c]) != names.begin() + c) continue;
      int last = c;
      for (int d = c + 1; d < columns; ++d)
        if (names[d] == names[c]) last = d;
      std::string key;
      append_json_string(key, names[c]);
      key += ':';
      keys.emplace_back(std::move(key), last);
    }
  }
};

// The connection's last failure. A wait for another program's lock that ran out keeps SQLite's
// own busy text, so the page can tell it from other failures and try its write again; any other
// interruption by the time limit is named as such.
std::string failure(sqlite3* db, const SqlLimits& limits) {
  const int primary = sqlite3_errcode(db) & 0xff;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) return database_error(db);
  if (ConnectionPool::ran_out_of_time(db))
    return "the statement ran longer than " + describe_time(limits.statement_time) +
           " and was interrupted";
  if (primary == SQLITE_AUTH || primary == SQLITE_SCHEMA) {
    // On a connection whose copy of the schema another connection has changed, SQLite answers a
    // statement the authorizer refused with its stale-schema code over the refusal: the refusal
    // is what stopped it, whichever connection ran it.
    if (const std::string why = ConnectionPool::refusal(db); !why.empty())
      return "error returned from database: (code: " + std::to_string(SQLITE_AUTH) +
             ") not authorized: " + why;
  }
  return database_error(db);
}

// Prepares and steps every statement of `query`; `on_row` sees each result row (told whether it
// is its statement's first) and may stop the run with an error of its own.
std::expected<void, std::string> run(
    sqlite3* db, std::string_view query, const json::array& values, const SqlLimits& limits,
    const std::function<std::expected<void, std::string>(sqlite3_stmt*, bool first)>& on_row) {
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
    for (bool first = true; (rc = sqlite3_step(stmt.get())) == SQLITE_ROW; first = false) {
      if (!on_row) continue;
      if (auto ok = on_row(stmt.get(), first); !ok) return ok;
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

std::expected<std::string, std::string> select(sqlite3* db, std::string_view query,
                                               const json::array& values, const SqlLimits& limits,
                                               RowFormat format) {
  // Written straight from the statement: a whole journal is thousands of rows, and building a
  // value for each only to write it out again cost more than the statement itself.
  std::string out = "[";
  RowShape shape;
  const bool arrays = format == RowFormat::arrays;
  const auto too_large = [&limits] {
    return std::unexpected("the answer is larger than " + describe_size(limits.answer_bytes) +
                           " and was not sent");
  };
  auto ok = finish(
      db, run(db, query, values, limits,
              [&](sqlite3_stmt* stmt, bool first) -> std::expected<void, std::string> {
                if (first && !arrays) shape.plan(stmt);
                if (out.size() > 1) out += ',';
                out += arrays ? '[' : '{';
                const size_t count = arrays ? static_cast<size_t>(sqlite3_column_count(stmt))
                                            : shape.keys.size();
                for (size_t k = 0; k < count; ++k) {
                  if (k) out += ',';
                  if (!arrays) out += shape.keys[k].first;
                  // A value that might not fit is measured before it is written, so a huge blob or
                  // text never gets copied into an answer that will not be sent. "}" and "]"
                  // follow.
                  const int column = arrays ? static_cast<int>(k) : shape.keys[k].second;
                  const size_t room =
                      limits.answer_bytes - std::min(limits.answer_bytes, out.size() + 2);
                  if (value_size_bound(stmt, column) > room && value_text_size(stmt, column) > room)
                    return too_large();
                  append_column_value(out, stmt, column);
                }
                out += arrays ? ']' : '}';
                return {};
              }));
  if (!ok) return std::unexpected(ok.error());
  out += ']';
  return out;
}

}  // namespace host::sql
