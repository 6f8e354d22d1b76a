// What a page cannot do through the SQL bridge, however it words its calls: put a database
// outside the configuration directory, damage the journal, keep a connection busy without end,
// or have an answer of any size built.
#include <sys/stat.h>

#include <functional>
#include <memory>

#include "journal/migrations.h"
#include "sql_test_support.h"

using namespace sql_testing;

namespace {

constexpr const char* kDb = "sqlite:moods.db";

// A write lock on the journal held by another program until the value goes.
std::shared_ptr<void> hold_write_lock(const fs::path& file) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  return std::shared_ptr<void>(db, [](void* p) { sqlite3_close(static_cast<sqlite3*>(p)); });
}

TEST(SqlBounds, HostileCallsFailClearlyAndTheJournalStaysWhole) {
  TempHome home;
  const fs::path dir = home.app_config();
  const fs::path root = home.root();
  host::sql::SqlLimits limits;
  limits.statement_time = std::chrono::milliseconds(300);
  limits.answer_bytes = 4096;
  SqlApp app({{kDb, zizo::journal_migrations()}}, limits);
  ASSERT_EQ(app.load(kDb), (json::object{{"ok", kDb}}));

  enum Kind { kLoad, kSelect, kExecute };
  struct Case {
    std::string name;
    Kind kind;
    std::string text;  // the URL to load, or the statement on the journal
    json::array values;
    std::string error;  // empty: the call succeeds
    fs::path must_not_exist = {};
    std::function<std::shared_ptr<void>()> arrange = {};
  };
  const std::string abs_url = "sqlite:" + (root / "absolute.db").string();
  const Case cases[] = {
      // Where a database may be.
      {"a parent component",
       kLoad,
       "sqlite:../escaped.db",
       {},
       "the database path leaves the application configuration directory: sqlite:../escaped.db",
       home.config_home() / "escaped.db"},
      {"a planted key",
       kLoad,
       "sqlite:../../.ssh/authorized_keys",
       {},
       "the database path leaves the application configuration directory: "
       "sqlite:../../.ssh/authorized_keys",
       root / ".ssh"},
      {"a link to a file outside",
       kLoad,
       "sqlite:linked.db",
       {},
       "the database path leaves the application configuration directory: sqlite:linked.db",
       root / "outside.db",
       [&] {
         fs::create_symlink(root / "outside.db", dir / "linked.db");
         return nullptr;
       }},
      {"a link to a directory outside",
       kLoad,
       "sqlite:shared/x.db",
       {},
       "the database path leaves the application configuration directory: sqlite:shared/x.db",
       root / "x.db",
       [&] {
         fs::create_directory_symlink(root, dir / "shared");
         return nullptr;
       }},
      {"an absolute path the program did not name",
       kLoad,
       abs_url,
       {},
       "the database path must be relative to the application configuration directory: " + abs_url,
       root / "absolute.db"},
      {"a FIFO",
       kLoad,
       "sqlite:pipe.db",
       {},
       "the database path is not a regular file: " + (dir / "pipe.db").string(),
       {},
       [&] {
         EXPECT_EQ(mkfifo((dir / "pipe.db").c_str(), 0600), 0);
         return nullptr;
       }},
      {"a link that stays inside",
       kLoad,
       "sqlite:inside.db",
       {},
       "",
       {},
       [&] {
         fs::create_directory(dir / "data");
         fs::create_symlink("data/real.db", dir / "inside.db");
         return nullptr;
       }},
      // What the journal's schema and engine allow.
      {"a writable schema",
       kExecute,
       "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = 'CREATE TABLE "
       "mood_entries (x)' WHERE name = 'mood_entries'",
       {},
       "error returned from database: (code: 1) table sqlite_master may not be modified"},
      {"an extension",
       kSelect,
       "SELECT load_extension('libm.so.6')",
       {},
       "error returned from database: (code: 1) not authorized"},
      {"a copy elsewhere",
       kExecute,
       "VACUUM INTO $1",
       {json::string((root / "copy.db").string())},
       "error returned from database: (code: 23) authorization denied",
       root / "copy.db"},
      // Time.
      {"an endless statement",
       kSelect,
       "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c",
       {},
       "the statement ran longer than 300 ms and was interrupted"},
      {"a lock held elsewhere",
       kExecute,
       "INSERT INTO mood_entries (mood) VALUES (3)",
       {},
       "error returned from database: (code: 5) database is locked",
       {},
       [&] { return hold_write_lock(dir / "moods.db"); }},
      // Size.
      {"a large blob",
       kSelect,
       "SELECT zeroblob(5000) AS b",
       {},
       "the answer is larger than 4096 bytes and was not sent"},
      {"many rows",
       kSelect,
       "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 2000) "
       "SELECT x FROM c",
       {},
       "the answer is larger than 4096 bytes and was not sent"},
      // [{"t":"…"}] is the text and ten bytes.
      {"an answer of the limit",
       kSelect,
       "SELECT $1 AS t",
       {json::string(std::string(4086, 'a'))},
       ""},
      {"an answer a byte over",
       kSelect,
       "SELECT $1 AS t",
       {json::string(std::string(4087, 'a'))},
       "the answer is larger than 4096 bytes and was not sent"},
      // A number or null last counts at its own length: [{"t":"…","n":7}] is the text and 16.
      {"an answer of the limit ending in a number",
       kSelect,
       "SELECT $1 AS t, 7 AS n",
       {json::string(std::string(4080, 'a'))},
       ""},
      {"an answer of the limit ending in null",
       kSelect,
       "SELECT $1 AS t, NULL AS n",
       {json::string(std::string(4077, 'a'))},
       ""},
      {"an answer ending in a number, a byte over",
       kSelect,
       "SELECT $1 AS t, 7 AS n",
       {json::string(std::string(4081, 'a'))},
       "the answer is larger than 4096 bytes and was not sent"},
      {"a value larger than SQLite builds",
       kSelect,
       "SELECT length(randomblob(100000000)) AS n",
       {},
       "error returned from database: (code: 18) string or blob too big"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<void> held = c.arrange ? c.arrange() : nullptr;
    json::object answer = c.kind == kLoad     ? app.load(c.text)
                          : c.kind == kSelect ? app.select(kDb, c.text, c.values)
                                              : app.execute(kDb, c.text, c.values);
    if (c.error.empty()) {
      EXPECT_TRUE(answer.contains("ok")) << error_of(answer);
    } else {
      EXPECT_EQ(error_of(answer), c.error);
    }
    if (!c.must_not_exist.empty()) {
      EXPECT_FALSE(fs::exists(c.must_not_exist));
    }
  }

  // After all of it the journal is sound and takes a press.
  EXPECT_EQ(app.select(kDb, "PRAGMA integrity_check"),
            (json::object{{"ok", json::array{json::object{{"integrity_check", "ok"}}}}}));
  EXPECT_TRUE(app.execute(kDb, "INSERT INTO mood_entries (mood) VALUES (5)").contains("ok"));
  EXPECT_EQ(app.select(kDb, "SELECT mood FROM mood_entries"),
            (json::object{{"ok", json::array{json::object{{"mood", 5}}}}}));
}

}  // namespace
