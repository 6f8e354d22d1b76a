#pragma once
// Brings a database up to a list of migrations and keeps their record in `schema_migrations`:
// one row per applied migration with the SHA-384 digest of its SQL text, so a database migrated
// once finds the same versions and digests on every later run.
#include <sqlite3.h>

#include <expected>
#include <span>
#include <string>

#include "host/plugins/sql/migration.h"

namespace host::sql {

// The SHA-384 digest (48 bytes) of `text`, taken over its bytes exactly.
std::string sha384(std::string_view text);

// Applies, on this one connection, every up migration of `migrations` that is not yet recorded,
// each in its own transaction, in list order. Stops at the first failure; what was committed
// before it stays.
std::expected<void, std::string> run_migrations(sqlite3* db, std::span<const Migration> migrations);

}  // namespace host::sql
