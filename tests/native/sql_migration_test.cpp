// The migration run of the SQL bridge's load, on real files, with the journal's own migrations.
#include <openssl/evp.h>

#include <thread>

#include "journal/migrations.h"
#include "sql_test_support.h"

using namespace sql_testing;
using host::sql::Migration;

namespace {

constexpr const char* kUrl = "sqlite:moods.db";

// Returns the SHA-384 digest of the text as 96 upper-case hex digits, the same form SQLite's hex()
// gives, so it can be compared with hex(checksum).
std::string sha384_hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha384(), nullptr);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned i = 0; i < size; ++i) {
    // The high nibble comes first, so the byte 0xA5 becomes "A5".
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

// Gives the first n journal migrations in order, so a test can play an earlier run that stopped at
// version n.
std::vector<Migration> first(size_t n) {
  auto all = zizo::journal_migrations();
  all.resize(n);
  return all;
}

class SqlMigration : public ::testing::Test {
 protected:
  // This is the file that kUrl's relative path resolves to, below the configuration directory.
  fs::path journal() const { return home_.app_config() / "moods.db"; }
  // Returns one row per recorded migration, ordered by version. Each row holds the checksum's
  // length and hex, plus 0/1 flags for a non-negative execution time and a set installed_on.
  std::vector<std::vector<std::string>> bookkeeping() const {
    return query_file(journal(),
                      "SELECT version, description, success, length(checksum), hex(checksum), "
                      "execution_time >= 0, installed_on IS NOT NULL "
                      "FROM schema_migrations ORDER BY version");
  }
  // Returns each column of mood_entries as its name and declared type, for example "mood INTEGER",
  // in table order.
  std::vector<std::string> columns() const {
    std::vector<std::string> out;
    for (auto& row :
         query_file(journal(), "SELECT name, type FROM pragma_table_info('mood_entries')"))
      out.push_back(row[0] + " " + row[1]);
    return out;
  }
  TempHome home_;
};

TEST_F(SqlMigration, FreshFileGetsAllThreeVersionsWithTheirBookkeeping) {
  ASSERT_FALSE(fs::exists(home_.app_config()));
  SqlApp app({{kUrl, zizo::journal_migrations()}});
  EXPECT_EQ(app.load(kUrl), (json::object{{"ok", kUrl}}));

  // Every migration must be recorded as successful, with a 48-byte checksum equal to the SHA-384
  // digest of its SQL.
  std::vector<std::vector<std::string>> expected;
  for (const Migration& m : zizo::journal_migrations())
    expected.push_back(
        {std::to_string(m.version), m.description, "1", "48", sha384_hex(m.sql), "1", "1"});
  EXPECT_EQ(bookkeeping(), expected);
  EXPECT_EQ(columns(), (std::vector<std::string>{"id INTEGER", "mood INTEGER", "created_at TEXT",
                                                 "note TEXT", "local_date TEXT"}));
  // Only our two tables and SQLite's sequence table; the file the load created logs ahead.
  EXPECT_EQ(query_file(journal(), "SELECT name FROM sqlite_master ORDER BY name"),
            (std::vector<std::vector<std::string>>{{"mood_entries"},
                                                   {"schema_migrations"},
                                                   {"sqlite_autoindex_schema_migrations_1"},
                                                   {"sqlite_sequence"}}));
  // A file that the load itself created is switched to WAL.
  EXPECT_EQ(query_file(journal(), "PRAGMA journal_mode"),
            (std::vector<std::vector<std::string>>{{"wal"}}));
  // Every bridge connection enforces foreign keys.
  EXPECT_EQ(app.select(kUrl, "PRAGMA foreign_keys"),
            (json::object{{"ok", json::array{json::object{{"foreign_keys", 1}}}}}));
}

TEST_F(SqlMigration, JournalAtAnEarlierVersionReceivesOnlyTheMissingMigrations) {
  // For done = 1 and then 2, an earlier run applies only the first done migrations and stores a
  // row. A later run with the full list must add only the rest.
  for (size_t done : {1u, 2u}) {
    SCOPED_TRACE(done);
    // Each round starts with no configuration directory, so the second round never sees the first
    // round's file.
    fs::remove_all(home_.app_config());
    {
      SqlApp earlier({{kUrl, first(done)}});
      ASSERT_EQ(earlier.load(kUrl), (json::object{{"ok", kUrl}}));
      ASSERT_EQ(earlier.execute(kUrl, "INSERT INTO mood_entries (mood) VALUES (4)").count("ok"),
                1u);
    }
    const auto before = query_file(
        journal(), "SELECT version, installed_on, execution_time FROM schema_migrations");
    ASSERT_EQ(before.size(), done);
    // An existing file keeps its journal mode; change it to see that the load leaves it so.
    exec_file(journal(), "PRAGMA journal_mode = DELETE");

    SqlApp later({{kUrl, zizo::journal_migrations()}});
    ASSERT_EQ(later.load(kUrl), (json::object{{"ok", kUrl}}));
    auto after = query_file(journal(),
                            "SELECT version, installed_on, execution_time FROM schema_migrations");
    ASSERT_EQ(after.size(), 3u);
    // Trimming to the earlier rows lets their installed_on and execution_time be compared
    // unchanged.
    after.resize(done);
    EXPECT_EQ(after, before);  // the earlier rows were not written again
    EXPECT_EQ(columns().size(), 5u);
    // The earlier run's row survives the later migrations with id 1 and mood 4.
    EXPECT_EQ(query_file(journal(), "SELECT id, mood FROM mood_entries"),
              (std::vector<std::vector<std::string>>{{"1", "4"}}));
    EXPECT_EQ(query_file(journal(), "PRAGMA journal_mode"),
              (std::vector<std::vector<std::string>>{{"delete"}}));
  }
}

// Describes one failing load: optionally an earlier run, then a script on the file, then a load
// with the full list that must answer the error text and leave versions_after.
struct FailureCase {
  const char* name;
  std::vector<Migration> earlier;  // migrations of an earlier run (none: no earlier run)
  const char* tamper;              // then this script on the file
  std::string error;
  std::vector<std::string> versions_after;  // what the bookkeeping holds after the failed load
};

class SqlMigrationFailure : public SqlMigration,
                            public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SqlMigrationFailure, LoadFailsWithItsTextAndKeepsWhatWasCommitted) {
  const FailureCase& c = GetParam();
  if (!c.earlier.empty()) {
    SqlApp earlier({{kUrl, c.earlier}});
    ASSERT_EQ(earlier.load(kUrl), (json::object{{"ok", kUrl}}));
  }
  fs::create_directories(home_.app_config());
  // An empty tamper text means no script. The directory is made first so that exec_file can create
  // the file when no earlier run made it.
  if (*c.tamper) exec_file(journal(), c.tamper);

  SqlApp app({{kUrl, zizo::journal_migrations()}});
  // The versions read below show that migrations committed before the failure stay recorded.
  EXPECT_EQ(app.load(kUrl), (json::object{{"error", c.error}}));
  std::vector<std::string> versions;
  for (auto& row : query_file(journal(), "SELECT version FROM schema_migrations ORDER BY version"))
    versions.push_back(row[0]);
  EXPECT_EQ(versions, c.versions_after);
  // No pool was kept.
  EXPECT_EQ(app.select(kUrl, "SELECT 1"),
            (json::object{{"error", "database sqlite:moods.db not loaded"}}));
  // The list was taken out by the failed load: a second load opens the file and runs nothing.
  EXPECT_EQ(app.load(kUrl), (json::object{{"ok", kUrl}}));
  std::vector<std::string> again;
  for (auto& row : query_file(journal(), "SELECT version FROM schema_migrations ORDER BY version"))
    again.push_back(row[0]);
  EXPECT_EQ(again, c.versions_after);
}

// Returns the first two migrations with migration 1's SQL changed, so its digest no longer matches
// what an earlier run recorded.
std::vector<Migration> modified_first() {
  auto list = first(2);
  list[0].sql =
      "CREATE TABLE IF NOT EXISTS mood_entries (\n"
      "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
      "    mood INTEGER NOT NULL CHECK (mood BETWEEN 1 AND 5),\n"
      "    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now'))\n"
      ");";
  return list;
}

// Modified fails on version 1 and keeps rows 1 and 2. NotSuccessful marks 2 and 3 as failed, and
// the error names 2. Unregistered adds a version-4 row. In TableWithoutBookkeeping, version 1 is
// committed, then migration 2 fails on the existing note column.
INSTANTIATE_TEST_SUITE_P(
    Cases, SqlMigrationFailure,
    ::testing::Values(
        FailureCase{"Modified",
                    modified_first(),
                    "",
                    "migration 1 was previously applied but has been modified",
                    {"1", "2"}},
        FailureCase{"NotSuccessful",
                    zizo::journal_migrations(),
                    "UPDATE schema_migrations SET success = 0 WHERE version >= 2",
                    "migration 2 is partially applied; fix it and remove its row from the "
                    "schema_migrations table",
                    {"1", "2", "3"}},
        FailureCase{"Unregistered",
                    first(2),
                    "INSERT INTO schema_migrations (version, description, success, checksum, "
                    "execution_time) VALUES (4, 'later', 1, x'00', 0)",
                    "migration 4 was previously applied but is missing in the resolved migrations",
                    {"1", "2", "4"}},
        FailureCase{"TableWithoutBookkeeping",
                    {},
                    "CREATE TABLE mood_entries (id INTEGER PRIMARY KEY AUTOINCREMENT, mood INTEGER "
                    "NOT NULL, created_at TEXT NOT NULL, note TEXT);"
                    "INSERT INTO mood_entries (mood, created_at, note) VALUES (2, 'x', 'kept')",
                    "while executing migration 2: error returned from database: (code: 1) "
                    "duplicate column name: note",
                    {"1"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A mood_entries table made before any bookkeeping keeps its row. The columns added later read
// NULL on it.
TEST_F(SqlMigration, TableFromBeforeBookkeepingKeepsItsRows) {
  fs::create_directories(home_.app_config());
  exec_file(journal(),
            "CREATE TABLE mood_entries (id INTEGER PRIMARY KEY AUTOINCREMENT, mood INTEGER NOT "
            "NULL, created_at TEXT NOT NULL);"
            "INSERT INTO mood_entries (mood, created_at) VALUES (2, '2020-01-01T00:00:00.000Z')");
  SqlApp app({{kUrl, zizo::journal_migrations()}});
  ASSERT_EQ(app.load(kUrl), (json::object{{"ok", kUrl}}));
  EXPECT_EQ(query_file(journal(), "SELECT id, mood, note, local_date FROM mood_entries"),
            (std::vector<std::vector<std::string>>{{"1", "2", "NULL", "NULL"}}));
}

TEST_F(SqlMigration, MigrationsRunOnceForTheirExactUrlText) {
  SqlApp app({{kUrl, zizo::journal_migrations()}});
  // Two loads at once: one runs the list, the other waits for it and finds the pool.
  json::object a, b;
  // Two loads run at once. Both must answer ok, and the bookkeeping must still hold exactly three
  // rows.
  std::thread t([&] { a = app.load(kUrl); });
  b = app.load(kUrl);
  t.join();
  EXPECT_EQ(a, (json::object{{"ok", kUrl}}));
  EXPECT_EQ(b, (json::object{{"ok", kUrl}}));
  ASSERT_EQ(bookkeeping().size(), 3u);

  // Were the list run again, this changed digest would fail it.
  exec_file(journal(), "UPDATE schema_migrations SET checksum = x'00' WHERE version = 1");
  EXPECT_EQ(app.load(kUrl), (json::object{{"ok", kUrl}}));
  // Another text naming the same file has no list of its own.
  const std::string other = "sqlite:./moods.db";
  // "./moods.db" names the same file, but it is a different URL text, so no list runs for it.
  EXPECT_EQ(app.load(other), (json::object{{"ok", other}}));
  // After close, a new load opens the file again, still without migrations.
  EXPECT_EQ(app.call("plugin:sql|close", {{"db", kUrl}}), (json::object{{"ok", true}}));
  EXPECT_EQ(app.load(kUrl), (json::object{{"ok", kUrl}}));

  // A new SqlApp with the list does run it, and it reports the digest changed above.
  SqlApp next_run({{kUrl, zizo::journal_migrations()}});
  EXPECT_EQ(next_run.load(kUrl),
            (json::object{{"error", "migration 1 was previously applied but has been modified"}}));
}

}  // namespace
