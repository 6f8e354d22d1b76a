#pragma once
// Runs a page's SQL text on one connection with its values bound by position: "$1" (or "?1")
// takes the first value, "$2" the second, wherever they stand in the text. Values are only ever
// bound, never spliced into the text.
#include <sqlite3.h>

#include <expected>
#include <string>

#include "host/base/json.h"
#include "host/plugins/sql/sql_limits.h"

namespace host::sql {

struct ExecuteResult {
  int64_t rows_affected = 0;
  int64_t last_insert_id = 0;  // 0 when the text inserted no row
};

// Every statement of `query`, in order.
std::expected<ExecuteResult, std::string> execute(sqlite3* db, std::string_view query,
                                                  const json::array& values,
                                                  const SqlLimits& limits);

// How a select writes each row: an object keyed by column name, or (for a caller that knows its
// columns) an array of every column's value in column order, without the names repeated.
enum class RowFormat { objects, arrays };

// The rows of every statement of `query` as the JSON text of an array, each row an object keyed
// by column name in column order (or an array, as `format` says): integers and reals as numbers,
// texts as texts (invalid UTF-8 replaced), NULL as null and blobs as arrays of byte values. An
// answer larger than the limit fails before it is written whole.
std::expected<std::string, std::string> select(sqlite3* db, std::string_view query,
                                               const json::array& values, const SqlLimits& limits,
                                               RowFormat format = RowFormat::objects);

}  // namespace host::sql
