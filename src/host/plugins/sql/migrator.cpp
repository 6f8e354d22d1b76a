/*
 * Brings a database's schema up to date from a list of migrations, keeping one row per applied
 * version in schema_migrations. run_migrations creates that table and stops if any row is marked
 * unsuccessful or any stored version is absent from the list. It then walks the list in the order
 * given: an up migration already recorded must hash to its stored SHA-384 digest, and one not yet
 * recorded is applied by apply(). Each apply runs the script and inserts its row in one write
 * transaction, so a failed script leaves neither a schema change nor a row. The execution time is
 * written afterwards, in a statement of its own.
 */
#include "host/plugins/sql/migrator.h"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "host/plugins/sql/sqlite_handle.h"

namespace host::sql {
namespace {

// version is the primary key, so there is one row per migration; IF NOT EXISTS leaves an existing
// table and its rows untouched.
constexpr const char* kCreateBookkeeping =
    "CREATE TABLE IF NOT EXISTS schema_migrations (\n"
    "    version BIGINT PRIMARY KEY,\n"
    "    description TEXT NOT NULL,\n"
    "    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
    "    success BOOLEAN NOT NULL,\n"
    "    checksum BLOB NOT NULL,\n"
    "    execution_time BIGINT NOT NULL\n"
    ")";

// Prefixes every failure that is not a migration's own script failing.
std::string other_failure(const std::string& database_error) {
  return "while executing migrations: " + database_error;
}

struct Applied {
  int64_t version;
  std::string checksum;
};

std::expected<std::vector<Applied>, std::string> applied_migrations(sqlite3* db) {
  auto stmt = prepare(db, "SELECT version, checksum FROM schema_migrations ORDER BY version");
  if (!stmt) return std::unexpected(stmt.error());
  std::vector<Applied> out;
  int rc;
  while ((rc = sqlite3_step(stmt->get())) == SQLITE_ROW) {
    // A NULL or empty blob becomes an empty string, which never equals a real digest, so such a
    // row is reported as modified.
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt->get(), 1));
    const int size = sqlite3_column_bytes(stmt->get(), 1);
    out.push_back({sqlite3_column_int64(stmt->get(), 0),
                   bytes ? std::string(bytes, static_cast<size_t>(size)) : std::string()});
  }
  if (rc != SQLITE_DONE) return std::unexpected(database_error(db));
  return out;
}

// The lowest version whose row says it was not applied completely, if any.
std::expected<std::optional<int64_t>, std::string> partially_applied(sqlite3* db) {
  auto stmt = prepare(
      db, "SELECT version FROM schema_migrations WHERE NOT success ORDER BY version LIMIT 1");
  if (!stmt) return std::unexpected(stmt.error());
  const int rc = sqlite3_step(stmt->get());
  if (rc == SQLITE_ROW) return sqlite3_column_int64(stmt->get(), 0);
  if (rc != SQLITE_DONE) return std::unexpected(database_error(db));
  return std::nullopt;
}

std::expected<void, std::string> step_done(sqlite3* db, sqlite3_stmt* stmt) {
  if (sqlite3_step(stmt) != SQLITE_DONE) return std::unexpected(database_error(db));
  return {};
}

std::expected<void, std::string> record(sqlite3* db, const Migration& m,
                                        const std::string& checksum) {
  // success is written TRUE and execution_time -1; the real time is set by set_execution_time only
  // after COMMIT.
  auto stmt = prepare(db,
                      "INSERT INTO schema_migrations (version, description, success, checksum, "
                      "execution_time) VALUES (?1, ?2, TRUE, ?3, -1)");
  if (!stmt) return std::unexpected(stmt.error());
  sqlite3_bind_int64(stmt->get(), 1, m.version);
  sqlite3_bind_text(stmt->get(), 2, m.description.data(), static_cast<int>(m.description.size()),
                    SQLITE_TRANSIENT);
  sqlite3_bind_blob(stmt->get(), 3, checksum.data(), static_cast<int>(checksum.size()),
                    SQLITE_TRANSIENT);
  return step_done(db, stmt->get());
}

std::expected<void, std::string> set_execution_time(sqlite3* db, int64_t version, int64_t nanos) {
  auto stmt = prepare(db, "UPDATE schema_migrations SET execution_time = ?1 WHERE version = ?2");
  if (!stmt) return std::unexpected(stmt.error());
  sqlite3_bind_int64(stmt->get(), 1, nanos);
  sqlite3_bind_int64(stmt->get(), 2, version);
  return step_done(db, stmt->get());
}

// Rolls back only while a transaction is open; a failure of the ROLLBACK itself is ignored.
void roll_back(sqlite3* db) {
  if (!sqlite3_get_autocommit(db)) (void)exec_script(db, "ROLLBACK");
}

std::expected<void, std::string> apply(sqlite3* db, const Migration& m,
                                       const std::string& checksum) {
  // IMMEDIATE takes the write lock up front, so a concurrent writer makes us wait, not fail.
  if (auto ok = exec_script(db, "BEGIN IMMEDIATE"); !ok)
    return std::unexpected(other_failure(ok.error()));
  const auto start = std::chrono::steady_clock::now();
  // The autocommit check in roll_back covers a script that has already ended the transaction
  // itself.
  if (auto ok = exec_script(db, m.sql); !ok) {
    roll_back(db);
    return std::unexpected("while executing migration " + std::to_string(m.version) + ": " +
                           ok.error());
  }
  auto done = record(db, m, checksum);
  if (done) done = exec_script(db, "COMMIT");
  if (!done) {
    roll_back(db);
    return std::unexpected(other_failure(done.error()));
  }
  const auto nanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
          .count();
  // This runs after COMMIT, so a failure here returns an error while the migration and its row,
  // with execution_time -1, stay committed; the next run counts it as applied.
  if (auto ok = set_execution_time(db, m.version, nanos); !ok)
    return std::unexpected(other_failure(ok.error()));
  return {};
}

}  // namespace

std::string sha384(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // Answers an empty string on failure, which run_migrations reports as SHA-384 being unavailable;
  // on success the raw 48-byte digest is stored as a blob.
  if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha384(), nullptr) != 1) return {};
  return std::string(reinterpret_cast<const char*>(digest), size);
}

std::expected<void, std::string> run_migrations(sqlite3* db,
                                                std::span<const Migration> migrations) {
  if (auto ok = exec_script(db, kCreateBookkeeping); !ok)
    return std::unexpected(other_failure(ok.error()));

  // Checked before anything runs: a row with success false stops the whole run, naming the lowest
  // such version.
  auto dirty = partially_applied(db);
  if (!dirty) return std::unexpected(other_failure(dirty.error()));
  if (*dirty)
    return std::unexpected("migration " + std::to_string(**dirty) +
                           " is partially applied; fix it and remove its row from the "
                           "schema_migrations table");

  auto applied = applied_migrations(db);
  if (!applied) return std::unexpected(other_failure(applied.error()));
  // Every stored version must appear in the list, whether its kind is up or down; the first one
  // missing ends the run.
  for (const Applied& a : *applied) {
    const bool known =
        std::ranges::any_of(migrations, [&](const Migration& m) { return m.version == a.version; });
    if (!known)
      return std::unexpected("migration " + std::to_string(a.version) +
                             " was previously applied but is missing in the resolved migrations");
  }

  // `applied` is read once before this loop and never updated, so a version listed twice reaches
  // apply() again, and its INSERT fails on the primary key, rolling back that second script.
  for (const Migration& m : migrations) {
    // Down migrations only count as known versions above; they never run here.
    if (m.kind != MigrationKind::kUp) continue;
    const std::string checksum = sha384(m.sql);
    if (checksum.empty()) return std::unexpected(other_failure("SHA-384 is unavailable"));
    auto found = std::ranges::find(*applied, m.version, &Applied::version);
    if (found != applied->end()) {
      if (found->checksum != checksum)
        return std::unexpected("migration " + std::to_string(m.version) +
                               " was previously applied but has been modified");
      continue;
    }
    // Stops at the first failure; migrations applied before it stay committed.
    if (auto ok = apply(db, m, checksum); !ok) return ok;
  }
  return {};
}

}  // namespace host::sql
