/*
 * Lists the journal's three up migrations, versions 1 to 3, each pairing its description with its
 * fixed SQL text.
 */
#include "journal/migrations.h"

namespace zizo {

std::vector<host::sql::Migration> journal_migrations() {
  using host::sql::Migration;
  using host::sql::MigrationKind;
  return {
      Migration{1, "create mood_entries table", kCreateMoodEntriesSql, MigrationKind::kUp},
      Migration{2, "add note column to mood_entries", kAddNoteSql, MigrationKind::kUp},
      Migration{3, "add local_date column to mood_entries", kAddLocalDateSql, MigrationKind::kUp},
  };
}

}  // namespace zizo
