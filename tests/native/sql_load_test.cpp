// Where the SQL bridge's load puts the database, and how it fails.
#include <sys/stat.h>

#include "journal/migrations.h"
#include "sql_test_support.h"

using namespace sql_testing;

namespace {

// Each test gets a fresh TempHome, and every path the tests check is built from its root() or its
// app_config().
class SqlLoad : public ::testing::Test {
 protected:
  TempHome home_;
};

// Only a URL of the form "sqlite:..." is taken. An empty text, a bare file name, another scheme, a
// scheme without its colon, an upper-case scheme, a leading space and an embedded NUL are each
// refused, and each answer quotes the URL text as given.
TEST_F(SqlLoad, UrlsOfAnotherKindAreRefused) {
  SqlApp app({});
  // The explicit length of 13 keeps the NUL inside the last URL: 7 characters for "sqlite:" and 6
  // for "a\0b.db". Without it the literal would end at "sqlite:a".
  for (const std::string& url : std::vector<std::string>{
           "", "moods.db", "postgres://localhost/moods", "sqlite", "SQLITE:moods.db",
           " sqlite:moods.db", std::string("sqlite:a\0b.db", 13)}) {
    EXPECT_EQ(app.load(url), (json::object{{"error", "invalid connection url: " + url}}));
  }
  // A refused URL must not even create the configuration directory.
  EXPECT_FALSE(fs::exists(home_.app_config()));
}

TEST_F(SqlLoad, PathIsBelowTheConfigurationDirectoryOrAbsolute) {
  // Memory and URI-style texts are read as plain file names below the configuration directory,
  // while an absolute path is used exactly as written.
  const fs::path absolute = home_.root() / "elsewhere" / "journal.db";
  fs::create_directories(absolute.parent_path());
  const std::string abs_url = "sqlite:" + absolute.string();
  struct Case {
    std::string url;
    fs::path file;
  } cases[] = {
      {"sqlite::memory:", home_.app_config() / ":memory:"},  // a file, never a memory database
      {"sqlite:file:x.db?mode=memory", home_.app_config() / "file:x.db?mode=memory"},
      {abs_url, absolute},
  };
  Registry registry;
  // Every URL gets the journal migrations, so each file that a load makes must afterwards hold
  // three rows of bookkeeping.
  for (const Case& c : cases) registry[c.url] = zizo::journal_migrations();
  SqlApp app(registry);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    ASSERT_EQ(app.load(c.url), (json::object{{"ok", c.url}}));
    EXPECT_EQ(query_file(c.file, "SELECT count(*) FROM schema_migrations"),
              (std::vector<std::vector<std::string>>{{"3"}}));
  }
  // The URI-style text must not have created x.db in the working directory either.
  EXPECT_FALSE(fs::exists("x.db"));
}

// A file that is not a database is refused with SQLite's own message, and it is left exactly as it
// was, with no WAL file made beside it.
TEST_F(SqlLoad, OpenFailuresAnswerTheDatabaseText) {
  fs::create_directories(home_.app_config());
  const fs::path not_a_database = home_.app_config() / "notes.db";
  std::string text;
  // 200 lines of 46 bytes give 9200 bytes of plain text.
  for (int i = 0; i < 200; ++i) text += "this is a diary in plain text, not a database\n";
  { std::ofstream(not_a_database, std::ios::binary) << text; }

  SqlApp app({{"sqlite:notes.db", zizo::journal_migrations()}});
  EXPECT_EQ(
      app.load("sqlite:notes.db"),
      (json::object{{"error", "error returned from database: (code: 26) file is not a database"}}));
  EXPECT_EQ(read_bytes(not_a_database), text);
  EXPECT_FALSE(fs::exists(home_.app_config() / "notes.db-wal"));
  // A subdirectory of a relative path is not created; nor is the configuration directory itself
  // a database.
  for (std::string url : {"sqlite:missing/moods.db", "sqlite:"})
    EXPECT_EQ(
        app.load(url),
        (json::object{
            {"error", "error returned from database: (code: 14) unable to open database file"}}));
  // The failed load of "sqlite:missing/moods.db" must not have created the missing directory on
  // its way.
  EXPECT_FALSE(fs::exists(home_.app_config() / "missing"));
}

// ATTACH is refused as not authorized, so a statement cannot reach another file. The bound path is
// never created.
TEST_F(SqlLoad, StatementsOpenNoOtherFile) {
  SqlApp app({});
  ASSERT_EQ(app.load("sqlite:moods.db"), (json::object{{"ok", "sqlite:moods.db"}}));
  const fs::path other = home_.root() / "other.db";
  EXPECT_EQ(error_of(app.execute("sqlite:moods.db", "ATTACH DATABASE $1 AS other",
                                 {json::string(other.string())})),
            "error returned from database: (code: 23) not authorized");
  EXPECT_FALSE(fs::exists(other));
}

// The user's own links: a journal kept in a synced folder, or a whole folder moved there.
TEST_F(SqlLoad, TheProgramsJournalFollowsTheUsersLinksWhereverTheyLead) {
  // The user's links inside the configuration directory are a link to an existing journal, a
  // dangling link whose target does not exist yet, and a directory link that a relative path with
  // a subdirectory goes through.
  const fs::path dir = home_.app_config();
  const fs::path synced = home_.root() / "Sync";
  fs::create_directories(dir);
  fs::create_directories(synced / "folder");
  const std::string kept = "sqlite:kept.db", fresh = "sqlite:fresh.db",
                    inner = "sqlite:sub/moods.db";
  // The linked journal already holds one row with mood 2.
  exec_file(
      synced / "kept.db",
      "CREATE TABLE mood_entries (id INTEGER PRIMARY KEY AUTOINCREMENT, mood INTEGER NOT NULL "
      "CHECK (mood BETWEEN 1 AND 5), created_at TEXT NOT NULL DEFAULT "
      "(strftime('%Y-%m-%dT%H:%M:%fZ','now')), note TEXT, local_date TEXT);"
      "INSERT INTO mood_entries (mood, local_date) VALUES (2, '2024-01-01')");
  fs::create_symlink(synced / "kept.db", dir / "kept.db");
  fs::create_symlink(synced / "fresh.db", dir / "fresh.db");  // dangling: made at its target
  fs::create_directory_symlink(synced / "folder", dir / "sub");
  Registry registry;
  // The migration lists are empty. Only kept.db has mood_entries already, so the test makes the
  // table itself in the other two files.
  for (const auto& url : {kept, fresh, inner}) registry[url] = {};
  SqlApp app(registry);
  for (const auto& url : {kept, fresh, inner}) {
    SCOPED_TRACE(url);
    ASSERT_EQ(app.load(url), (json::object{{"ok", url}}));
    if (url != kept) {
      ASSERT_TRUE(app.execute(url,
                              "CREATE TABLE mood_entries (id INTEGER PRIMARY KEY, mood INTEGER, "
                              "local_date TEXT)")
                      .contains("ok"));
    }
    ASSERT_TRUE(
        app.execute(url, "INSERT INTO mood_entries (mood, local_date) VALUES (4, '2024-01-02')")
            .contains("ok"));
  }
  // The old row reads back before the new one. This shows that the load opened the linked file,
  // not a new one.
  EXPECT_EQ(
      app.select(kept, "SELECT mood FROM mood_entries ORDER BY id"),
      (json::object{{"ok", json::array{json::object{{"mood", 2}}, json::object{{"mood", 4}}}}}));
  // The bridge's pools are closed before the targets are read through connections of the test's
  // own.
  app.call("plugin:sql|close", {});
  // The expected counts are 2 for the kept journal (one old row, one new) and 1 for each file that
  // the load made at a link's target.
  const std::pair<fs::path, size_t> targets[] = {
      {synced / "kept.db", 2}, {synced / "fresh.db", 1}, {synced / "folder" / "moods.db", 1}};
  for (const auto& [target, rows] : targets) {
    EXPECT_EQ(query_file(target, "SELECT count(*) FROM mood_entries"),
              (std::vector<std::vector<std::string>>{{std::to_string(rows)}}))
        << target;
  }
  // The links are still links; the load did not replace them with regular files.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "kept.db")));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "fresh.db")));
}

TEST_F(SqlLoad, ANewDatabaseAndItsLogAreTheUsersAloneAndAnOldOneKeepsItsMode) {
  // With a mask of 022, default creation would leave files readable by group and others. The
  // checks below expect 0700 and 0600, so the load must set those modes itself.
  const mode_t old_mask = umask(022);
  SqlApp app({{"sqlite:moods.db", zizo::journal_migrations()}});
  const json::object loaded = app.load("sqlite:moods.db");
  const json::object inserted =
      app.execute("sqlite:moods.db", "INSERT INTO mood_entries (mood) VALUES (3)");
  // A page's own database is made the same way.
  const json::object page_loaded = app.load("sqlite:page.db");
  // The mask is restored before any ASSERT can return early, so a failing check cannot leave the
  // process mask changed.
  umask(old_mask);
  ASSERT_EQ(loaded, (json::object{{"ok", "sqlite:moods.db"}}));
  ASSERT_TRUE(inserted.contains("ok")) << error_of(inserted);
  ASSERT_TRUE(page_loaded.contains("ok")) << error_of(page_loaded);
  // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
  // file-type bits.
  auto mode = [](const fs::path& p) {
    struct stat st;
    EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  };
  const fs::path dir = home_.app_config();
  EXPECT_EQ(mode(dir), 0700u);
  // The -wal and -shm files exist because of the insert, and they must be as private as the
  // journal.
  for (const char* name : {"moods.db", "moods.db-wal", "moods.db-shm", "page.db"})
    EXPECT_EQ(mode(dir / name), 0600u) << name;
  app.call("plugin:sql|close", {});

  // A journal the user shares with their group, or keeps read-only, is left as it is.
  for (mode_t set : {0640u, 0400u}) {
    chmod((dir / "moods.db").c_str(), set);
    SqlApp again({{"sqlite:moods.db", zizo::journal_migrations()}});
    ASSERT_EQ(again.load("sqlite:moods.db"), (json::object{{"ok", "sqlite:moods.db"}}));
    again.call("plugin:sql|close", {});
    EXPECT_EQ(mode(dir / "moods.db"), set);
  }
}

// When a registered journal fails to load, one line naming its full path goes to standard error.
// The empty URL has no path, so its line has none.
TEST_F(SqlLoad, AJournalThatCannotBeOpenedIsNamedOnStandardError) {
  const fs::path dir = home_.app_config();
  // A directory named like a database makes the open fail with code 14.
  fs::create_directories(dir / "folder.db");
  { std::ofstream(dir / "garbage.db", std::ios::binary) << std::string(4096, 'x'); }
  {
    // newer.db is migrated normally first, and then gets a version-4 row that the list lacks.
    SqlApp earlier({{"sqlite:newer.db", zizo::journal_migrations()}});
    ASSERT_TRUE(earlier.load("sqlite:newer.db").contains("ok"));
  }
  exec_file(dir / "newer.db",
            "INSERT INTO schema_migrations (version, description, success, checksum, "
            "execution_time) VALUES (4, 'from a later release', 1, x'00', 1)");
  const struct {
    std::string url;
    std::string line;
  } cases[] = {
      {"sqlite:garbage.db",
       "failed to open the database " + (dir / "garbage.db").string() +
           ": error returned from database: (code: 26) file is not a database"},
      {"sqlite:newer.db",
       "failed to open the database " + (dir / "newer.db").string() +
           ": migration 4 was previously applied but is missing in the resolved migrations"},
      {"sqlite:folder.db",
       "failed to open the database " + (dir / "folder.db").string() +
           ": error returned from database: (code: 14) unable to open database file"},
      {"", "failed to open the database: invalid connection url: "},
  };
  Registry registry;
  for (const auto& c : cases) registry[c.url] = zizo::journal_migrations();
  SqlApp app(registry);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // Standard error is captured for each case on its own, so each line is compared alone.
    testing::internal::CaptureStderr();
    const json::object answer = app.load(c.url);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(answer.contains("error"));
    EXPECT_EQ(said, c.line + "\n");
  }
  // What a page names and cannot open is the page's to report.
  testing::internal::CaptureStderr();
  // These URLs are not in the registry, so their failures appear only in the answer.
  // "./garbage.db" names a registered file, but its text differs from the registered URL.
  EXPECT_TRUE(app.load("sqlite:./garbage.db").contains("error"));
  EXPECT_TRUE(app.load("sqlite:missing/x.db").contains("error"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
