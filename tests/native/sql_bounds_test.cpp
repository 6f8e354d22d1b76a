// What a page cannot do through the SQL bridge, however it words its calls: put a database
// outside the configuration directory, damage the journal, reach memory, files or code through
// SQLite's extra functions, keep a connection busy without end, or have an answer of any size
// built.
#include <sys/stat.h>

#include <functional>
#include <memory>

#include "journal/migrations.h"
#include "sql_test_support.h"

using namespace sql_testing;

namespace {

// The journal's URL, relative to the configuration directory; the same string registers the
// migrations and names the database in every call.
constexpr const char* kDb = "sqlite:moods.db";

// A write lock on the journal held by another program until the value goes.
std::shared_ptr<void> hold_write_lock(const fs::path& file) {
  // A second connection of its own. BEGIN IMMEDIATE takes the write lock at once, and the deleter
  // closes the connection, which rolls the open transaction back and frees the lock.
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  // It is returned as shared_ptr<void> so it fits Case::arrange, whose other arrangements return
  // nullptr.
  return std::shared_ptr<void>(db, [](void* p) { sqlite3_close(static_cast<sqlite3*>(p)); });
}

// All cases run in order against one journal, so an earlier case could leave damage for a later
// one; the checks after the loop show none did.
TEST(SqlBounds, HostileCallsFailClearlyAndTheJournalStaysWhole) {
  TempHome home;
  const fs::path dir = home.app_config();
  const fs::path root = home.root();
  host::sql::SqlLimits limits;
  // Small limits keep the slow and large cases quick, and the expected errors quote these 300 ms
  // and 4096 bytes.
  limits.statement_time = std::chrono::milliseconds(300);
  limits.answer_bytes = 4096;
  SqlApp app({{kDb, zizo::journal_migrations()}}, limits);
  // Loading first runs the migrations, so mood_entries exists for the execute cases.
  ASSERT_EQ(app.load(kDb), (json::object{{"ok", kDb}}));

  // kLoad tries to open a database at the URL in text; the other two kinds run text on the
  // journal.
  enum Kind { kLoad, kSelect, kExecute };
  struct Case {
    std::string name;
    Kind kind;
    std::string text;  // the URL to load, or the statement on the journal
    json::array values;
    std::string error;  // empty: the call succeeds
    // A path the call must not have created; when it is empty, the check is skipped.
    fs::path must_not_exist = {};
    // Runs before the call, and what it returns is kept alive until the call is done.
    std::function<std::shared_ptr<void>()> arrange = {};
  };
  // An absolute URL under the test's root, outside the configuration directory.
  const std::string abs_url = "sqlite:" + (root / "absolute.db").string();
  // The size cases sit on the edge. The 7 bytes of [{"t":" and the 3 of "}] make 10, so 4086
  // letters give exactly 4096 and 4087 give 4097. Ending in ","n":7}] adds 9 instead of 3, so 4080
  // + 16 = 4096, and ","n":null}] adds 12, so 4077 + 19 = 4096.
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
         // The link sits inside the directory but its target does not, so the resolved path is
         // refused and the target is never made.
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
         // A directory link: the path then names a file under the test root, not in a
         // subdirectory.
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
         // Unlike the other load errors, this one names the resolved full path, not the URL.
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
         // A relative link resolving to data/real.db inside the directory loads, though real.db
         // does not exist yet.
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
  // Two thousand rows of at least {"x":1}, 7 bytes each, already pass 4096, so many small rows are
  // stopped just like one large blob.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The lock from the lock case lives only until this iteration ends, so later cases and the
    // checks below can write again.
    std::shared_ptr<void> held = c.arrange ? c.arrange() : nullptr;
    // The codes in the expected errors are SQLite's: 1 a general error, 5 busy, 18 too big, 23
    // refused by the authorizer.
    json::object answer = c.kind == kLoad     ? app.load(c.text)
                          : c.kind == kSelect ? app.select(kDb, c.text, c.values)
                                              : app.execute(kDb, c.text, c.values);
    if (c.error.empty()) {
      // A success only has to carry ok; error_of shows what came back instead.
      EXPECT_TRUE(answer.contains("ok")) << error_of(answer);
    } else {
      EXPECT_EQ(error_of(answer), c.error);
    }
    // This shows that a refused call also left nothing behind on disk.
    if (!c.must_not_exist.empty()) {
      EXPECT_FALSE(fs::exists(c.must_not_exist));
    }
  }

  // After all of it the journal is sound and takes a press.
  EXPECT_EQ(app.select(kDb, "PRAGMA integrity_check"),
            (json::object{{"ok", json::array{json::object{{"integrity_check", "ok"}}}}}));
  // The insert succeeding shows the held lock was released, and the lone row with mood 5 shows the
  // locked insert of 3 never landed.
  EXPECT_TRUE(app.execute(kDb, "INSERT INTO mood_entries (mood) VALUES (5)").contains("ok"));
  EXPECT_EQ(app.select(kDb, "SELECT mood FROM mood_entries"),
            (json::object{{"ok", json::array{json::object{{"mood", 5}}}}}));
}

// Debian's libsqlite3 carries full-text search with fts3_tokenizer() (raw pointers in and out),
// R-tree's node decoders, load_extension() and the compile-option readers: each is refused, by
// name or from a column's default, while every statement the journal page sends still runs.
TEST(SqlBounds, OnlyOrdinaryFunctionsRunAndTheJournalsOwnStatementsStillDo) {
  TempHome home;
  // No limits are passed here; only which functions and statements run is at stake.
  SqlApp app({{kDb, zizo::journal_migrations()}});
  ASSERT_EQ(app.load(kDb), (json::object{{"ok", kDb}}));
  // In SQLite's wording, a function named in a statement is refused by the authorizer with code 1,
  // while one reached through a column default fails as an unsafe use.
  const auto not_authorized = [](const std::string& function) {
    return "error returned from database: (code: 1) not authorized to use function: " + function;
  };
  const auto unsafe = [](const std::string& function) {
    return "error returned from database: (code: 1) unsafe use of " + function + "()";
  };
  struct Refused {
    std::string text;
    std::string error;
  };
  // Spelling does not help: FTS3_Tokenizer is refused under the name as written, and the error
  // echoes that spelling.
  const Refused refused[] = {
      {"SELECT hex(fts3_tokenizer('simple'))", not_authorized("fts3_tokenizer")},
      {"SELECT fts3_tokenizer('simple', X'4141414141414141')", not_authorized("fts3_tokenizer")},
      {"SELECT FTS3_Tokenizer('porter')", not_authorized("FTS3_Tokenizer")},
      {"CREATE VIRTUAL TABLE t USING fts3(tokenize=simple)",
       "error returned from database: (code: 23) not authorized: virtual tables may not be created "
       "(module fts3)"},
      {"CREATE VIRTUAL TABLE t USING fts3tokenize(simple)",
       "error returned from database: (code: 23) not authorized: virtual tables may not be created "
       "(module fts3tokenize)"},
      {"CREATE VIRTUAL TABLE t USING rtree(id, x0, x1)",
       "error returned from database: (code: 23) not authorized: virtual tables may not be created "
       "(module rtree)"},
      {"SELECT load_extension('libm.so.6')", not_authorized("load_extension")},
      {"SELECT rtreenode(2, X'000100000000000000000000000000000000')", not_authorized("rtreenode")},
      {"SELECT rtreedepth(X'0001')", not_authorized("rtreedepth")},
      {"SELECT rtreecheck('mood_entries')", not_authorized("rtreecheck")},
      {"SELECT fts5(NULL)", not_authorized("fts5")},
      {"SELECT sqlite_compileoption_get(0)", not_authorized("sqlite_compileoption_get")},
      {"SELECT sqlite_log(1, 'x')", not_authorized("sqlite_log")},
      // Called from a view or a trigger, a function is asked for as if named by the statement.
      {"CREATE TEMP VIEW v AS SELECT rtreedepth(X'0001') AS d; SELECT * FROM v",
       not_authorized("rtreedepth")},
      {"CREATE TABLE g (a); CREATE TEMP TRIGGER tg AFTER INSERT ON g BEGIN SELECT "
       "fts3_tokenizer('simple', X'4141414141414141'); END; INSERT INTO g VALUES (1)",
       not_authorized("fts3_tokenizer")},
      // A column's default is not shown to the authorizer: the schema runs only harmless ones,
      // and the temporary schema, trusted whatever it holds, takes no table.
      {"CREATE TABLE d (a, b DEFAULT (rtreedepth(X'0001'))); INSERT INTO d (a) VALUES (1)",
       unsafe("rtreedepth")},
      {"CREATE TABLE e (a, b DEFAULT (hex(fts3_tokenizer('simple')))); "
       "INSERT INTO e (a) VALUES (1)",
       unsafe("fts3_tokenizer")},
      {"CREATE TEMP TABLE f (a, b DEFAULT (hex(fts3_tokenizer('simple'))))",
       "error returned from database: (code: 23) not authorized: temporary tables may not be "
       "created"},
      {"CREATE TABLE temp.f (a)",
       "error returned from database: (code: 23) not authorized: temporary tables may not be "
       "created"},
      {"PRAGMA trusted_schema = ON; CREATE TABLE h (a, b DEFAULT (rtreedepth(X'0001')))",
       "error returned from database: (code: 23) not authorized: trusted_schema may not be "
       "changed"},
      {"PRAGMA temp_store_directory = '/tmp'",
       "error returned from database: (code: 23) not authorized: temp_store_directory may not be "
       "changed"},
  };
  // Each text runs as one execute call, with several statements at once where the case chains
  // them.
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(error_of(app.execute(kDb, r.text)), r.error);
  }
  // The tokenizer still is SQLite's own, and no virtual table was made.
  EXPECT_EQ(app.select(kDb, "SELECT count(*) AS n FROM sqlite_schema WHERE sql LIKE '%VIRTUAL%'"),
            (json::object{{"ok", json::array{json::object{{"n", 0}}}}}));

  // The journal page's statements, as it sends them, and a little of ordinary SQL.
  struct Works {
    std::string text;
    json::array values;
    json::value rows;  // null: an execute
  };
  const std::string row = "id, mood, note, local_date, created_at";
  // The subquery takes its date from $2 because $1 is the new mood.
  const std::string days_latest =
      "SELECT id FROM mood_entries WHERE local_date = $2 ORDER BY created_at DESC LIMIT 1";
  // The rows build on each other. Row 1 is dated 2026-03-01 with mood 4, becomes 5 through the
  // day's-latest subquery and gets the note. Row 2 gets mood 3 and the date 2026-03-02. So no row
  // lacks a date, the day's latest per date is 3 then 5, and the sum is 8.
  const Works works[] = {
      {"INSERT INTO mood_entries (mood, local_date) VALUES ($1, $2)", {4, "2026-03-01"}, nullptr},
      {"INSERT INTO mood_entries (mood) VALUES ($1)", {2}, nullptr},
      {"UPDATE mood_entries SET mood = $1 WHERE id = (" + days_latest + ")",
       {5, "2026-03-01"},
       nullptr},
      {"UPDATE mood_entries SET mood = $1 WHERE id = $2", {3, 2}, nullptr},
      {"UPDATE mood_entries SET note = $1 WHERE id = $2", {"a note", 1}, nullptr},
      {"UPDATE mood_entries SET local_date = $1 WHERE id = $2", {"2026-03-02", 2}, nullptr},
      {"SELECT id, created_at FROM mood_entries WHERE local_date IS NULL", {}, json::array{}},
      {"SELECT mood, note FROM mood_entries WHERE local_date = $1 ORDER BY created_at DESC LIMIT 1",
       {"2026-03-01"},
       json::array{json::object{{"mood", 5}, {"note", "a note"}}}},
      {"SELECT mood, local_date FROM (SELECT " + row +
           ", ROW_NUMBER() OVER (PARTITION BY local_date ORDER BY created_at DESC) AS rn FROM "
           "mood_entries) WHERE rn = 1 ORDER BY local_date DESC",
       {},
       json::array{json::object{{"mood", 3}, {"local_date", "2026-03-02"}},
                   json::object{{"mood", 5}, {"local_date", "2026-03-01"}}}},
      {"SELECT count(*) AS n, max(length(created_at)) AS l, sum(mood) AS s FROM mood_entries",
       {},
       json::array{json::object{{"n", 2}, {"l", 24}, {"s", 8}}}},
      {"SELECT upper(substr(note, 1, 1)) || printf('%d', round(abs(-2.4))) AS t, "
       "json_extract(json_object('a', 7), '$.a') AS j, date('2026-03-01', '+1 day') AS d, "
       "coalesce(NULL, hex('A')) AS h, typeof(unixepoch()) AS u "
       "FROM mood_entries WHERE id = 1",
       {},
       json::array{json::object{
           {"t", "A2"}, {"j", 7}, {"d", "2026-03-02"}, {"h", "41"}, {"u", "integer"}}}},
      {"SELECT id, mood, note, local_date, created_at FROM mood_entries ORDER BY created_at DESC",
       {},
       nullptr},
  };
  // In the mixed-function query, upper of the note's first letter is A and round(abs(-2.4))
  // printed with %d is 2, giving A2; hex('A') is 41.
  for (const Works& w : works) {
    SCOPED_TRACE(w.text);
    // A null row list means only success is checked: through select when the text starts with
    // SELECT, through execute otherwise.
    if (w.rows.is_null() && w.text.starts_with("SELECT")) {
      EXPECT_TRUE(app.select(kDb, w.text, w.values).contains("ok"));
    } else if (w.rows.is_null()) {
      EXPECT_TRUE(app.execute(kDb, w.text, w.values).contains("ok"));
    } else {
      EXPECT_EQ(app.select(kDb, w.text, w.values), (json::object{{"ok", w.rows}}));
    }
  }
}

}  // namespace
