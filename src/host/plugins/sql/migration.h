#pragma once
// One schema migration as a program registers it with the SQL bridge. The SQL text is part of the
// stored format: its SHA-384 digest, over the bytes exactly as given, is kept in the database.
#include <cstdint>
#include <string>

namespace host::sql {

enum class MigrationKind { kUp, kDown };

struct Migration {
  int64_t version = 0;
  std::string description;
  std::string sql;
  MigrationKind kind = MigrationKind::kUp;
};

}  // namespace host::sql
