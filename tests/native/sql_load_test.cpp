// Where the SQL bridge's load puts the database, and how it fails.
#include <sys/stat.h>

#include "journal/migrations.h"
#include "sql_test_support.h"

using namespace sql_testing;

namespace {

class SqlLoad : public ::testing::Test {
 protected:
  TempHome home_;
};

TEST_F(SqlLoad, UrlsOfAnotherKindAreRefused) {
  SqlApp app({});
  for (const std::string& url : std::vector<std::string>{
           "", "moods.db", "postgres://localhost/moods", "sqlite", "SQLITE:moods.db",
           " sqlite:moods.db", std::string("sqlite:a\0b.db", 13)}) {
    EXPECT_EQ(app.load(url), (json::object{{"error", "invalid connection url: " + url}}));
  }
  EXPECT_FALSE(fs::exists(home_.app_config()));
}

TEST_F(SqlLoad, PathIsBelowTheConfigurationDirectoryOrAbsolute) {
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
  for (const Case& c : cases) registry[c.url] = zizo::journal_migrations();
  SqlApp app(registry);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    ASSERT_EQ(app.load(c.url), (json::object{{"ok", c.url}}));
    EXPECT_EQ(query_file(c.file, "SELECT count(*) FROM schema_migrations"),
              (std::vector<std::vector<std::string>>{{"3"}}));
  }
  EXPECT_FALSE(fs::exists("x.db"));
}

TEST_F(SqlLoad, OpenFailuresAnswerTheDatabaseText) {
  fs::create_directories(home_.app_config());
  const fs::path not_a_database = home_.app_config() / "notes.db";
  std::string text;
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
  EXPECT_FALSE(fs::exists(home_.app_config() / "missing"));
}

TEST_F(SqlLoad, StatementsOpenNoOtherFile) {
  SqlApp app({});
  ASSERT_EQ(app.load("sqlite:moods.db"), (json::object{{"ok", "sqlite:moods.db"}}));
  const fs::path other = home_.root() / "other.db";
  EXPECT_EQ(error_of(app.execute("sqlite:moods.db", "ATTACH DATABASE $1 AS other",
                                 {json::string(other.string())})),
            "error returned from database: (code: 23) not authorized");
  EXPECT_FALSE(fs::exists(other));
}

TEST_F(SqlLoad, ANewDatabaseAndItsLogAreTheUsersAloneAndAnOldOneKeepsItsMode) {
  const mode_t old_mask = umask(022);
  SqlApp app({{"sqlite:moods.db", zizo::journal_migrations()}});
  const json::object loaded = app.load("sqlite:moods.db");
  const json::object inserted =
      app.execute("sqlite:moods.db", "INSERT INTO mood_entries (mood) VALUES (3)");
  // A page's own database is made the same way.
  const json::object page_loaded = app.load("sqlite:page.db");
  umask(old_mask);
  ASSERT_EQ(loaded, (json::object{{"ok", "sqlite:moods.db"}}));
  ASSERT_TRUE(inserted.contains("ok")) << error_of(inserted);
  ASSERT_TRUE(page_loaded.contains("ok")) << error_of(page_loaded);
  auto mode = [](const fs::path& p) {
    struct stat st;
    EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  };
  const fs::path dir = home_.app_config();
  EXPECT_EQ(mode(dir), 0700u);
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

}  // namespace
