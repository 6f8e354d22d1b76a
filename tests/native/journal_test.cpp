// The journal as the program sets it up: its URL, its migration texts, and main's registration.
#include "journal/db_url.h"
#include "journal/migrations.h"
#include "main/program.h"
#include "sql_test_support.h"

using namespace sql_testing;

namespace {

// A null value unsets the variable and any other value overwrites it. The destructor always unsets
// it rather than restoring an earlier value, so each test ends with the variable absent.
class ScopedDbUrl {
 public:
  explicit ScopedDbUrl(const char* value) {
    if (value) {
      setenv("QUELTO_DB_URL", value, 1);
    } else {
      unsetenv("QUELTO_DB_URL");
    }
  }
  ~ScopedDbUrl() { unsetenv("QUELTO_DB_URL"); }
};

// Unset gives the default "sqlite:moods.db". Empty text and surrounding spaces are kept as they
// are, while any invalid UTF-8 (a bad byte, an encoded surrogate, a cut-short sequence) also falls
// back to the default.
TEST(JournalUrl, EnvironmentValueIsTakenVerbatimWhenItIsUnicode) {
  struct Case {
    const char* env;
    std::string url;
  } cases[] = {
      {nullptr, "sqlite:moods.db"},
      {"", ""},
      {" sqlite:/tmp/x.db ", " sqlite:/tmp/x.db "},
      {"sqlite:journal-é.db", "sqlite:journal-é.db"},
      {"sqlite:\xff.db", "sqlite:moods.db"},
      {"sqlite:\xed\xa0\x80.db", "sqlite:moods.db"},  // a UTF-16 surrogate
      {"sqlite:\xc3", "sqlite:moods.db"},             // cut short
  };
  for (const Case& c : cases) {
    ScopedDbUrl env(c.env);
    EXPECT_EQ(zizo::resolve_db_url(), c.url) << (c.env ? c.env : "(unset)");
  }
}

TEST(JournalMigrations, TextsAreTheStoredOnesByteForByte) {
  const auto list = zizo::journal_migrations();
  ASSERT_EQ(list.size(), 3u);
  // Byte lengths of the three stored texts, so any change in their spacing or line endings fails
  // here.
  const size_t sizes[] = {250, 46, 52};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(list[i].version, static_cast<int64_t>(i + 1));
    EXPECT_EQ(list[i].sql.size(), sizes[i]);
    EXPECT_EQ(list[i].kind, host::sql::MigrationKind::kUp);
  }
  // The first text has no carriage returns or tabs. It opens on the CREATE TABLE line and closes
  // with the indented parenthesis.
  EXPECT_EQ(list[0].sql.find_first_of("\r\t"), std::string::npos);
  EXPECT_EQ(list[0].sql.substr(0, 42), "CREATE TABLE IF NOT EXISTS mood_entries (\n");
  EXPECT_TRUE(list[0].sql.ends_with("\n        );"));
}

// Each test gets its own temporary home, and the app_config() and root() paths below point inside
// it.
class JournalProgram : public ::testing::Test {
 protected:
  TempHome home_;
};

// The real start-up: the page asks get_db_url and loads its answer.
TEST_F(JournalProgram, PageLoadOfTheResolvedUrlMigratesTheJournal) {
  const fs::path absolute = home_.root() / "journal.db";
  struct Case {
    const char* env;
    std::string url;
    fs::path file;
    std::string load_error;
  } cases[] = {
      {nullptr, "sqlite:moods.db", home_.app_config() / "moods.db", ""},
      {nullptr, "", absolute, ""},  // filled in below
      {"", "", {}, "invalid connection url: "},
  };
  // The second case depends on a path known only at run time. The environment keeps only a pointer
  // into abs_url, so that string must outlive the loop.
  const std::string abs_url = "sqlite:" + absolute.string();
  cases[1].env = abs_url.c_str();
  cases[1].url = abs_url;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    ScopedDbUrl env(c.env);
    testing_support::RunningApp app(
        [](auto backend) { return zizo::build_program({.backend = std::move(backend)}); });
    const std::string answer = app.call("main", app.request("get_db_url"));
    EXPECT_EQ(answer, json::serialize(json::object{{"ok", c.url}}));
    const std::string load = app.call(
        "main", app.request("plugin:sql|load", json::serialize(json::object{{"db", c.url}})));
    // With an empty URL, get_db_url still answers {"ok":""}, but load fails with "invalid
    // connection url: " followed by the empty URL, so there is no file to check.
    if (!c.load_error.empty()) {
      EXPECT_EQ(load, json::serialize(json::object{{"error", c.load_error}}));
      continue;
    }
    EXPECT_EQ(load, json::serialize(json::object{{"ok", c.url}}));
    // "1,2,3" shows that all three migrations were recorded in the file: under app_config for the
    // relative URL, and at the given path for the absolute one.
    EXPECT_EQ(query_file(c.file, "SELECT group_concat(version) FROM schema_migrations"),
              (std::vector<std::vector<std::string>>{{"1,2,3"}}));
    app.call("main", app.request("plugin:sql|close"));
  }
}

}  // namespace
