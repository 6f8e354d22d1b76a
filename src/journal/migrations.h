#pragma once
// The journal's schema, as three migrations registered with the SQL bridge under the journal URL.
// Their texts are part of the stored format: a journal migrated once is recognised by their
// SHA-384 digests, so not one byte of them may change.
#include <vector>

#include "host/plugins/sql/migration.h"

namespace zizo {

inline constexpr const char* kCreateMoodEntriesSql =
    "CREATE TABLE IF NOT EXISTS mood_entries (\n"
    "            id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "            mood INTEGER NOT NULL CHECK (mood BETWEEN 1 AND 5),\n"
    "            created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now'))\n"
    "        );";
inline constexpr const char* kAddNoteSql = "ALTER TABLE mood_entries ADD COLUMN note TEXT;";
inline constexpr const char* kAddLocalDateSql =
    "ALTER TABLE mood_entries ADD COLUMN local_date TEXT;";

// Versions 1, 2 and 3, in that order; all up migrations.
std::vector<host::sql::Migration> journal_migrations();

}  // namespace zizo
