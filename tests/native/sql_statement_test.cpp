// The SQL bridge's execute and select on a migrated journal, as the page sends them.
#include <atomic>
#include <set>
#include <thread>

#include "journal/migrations.h"
#include "sql_test_support.h"

using namespace sql_testing;

namespace {

constexpr const char* kDb = "sqlite:moods.db";

// SetUp loads and migrates kDb before each test, so every test starts with an empty mood_entries.
class SqlStatement : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(app_.load(kDb), (json::object{{"ok", kDb}})); }
  fs::path journal() const { return home_.app_config() / "moods.db"; }
  TempHome home_;
  // app_ is declared after home_, so it is built after the temporary home exists and destroyed
  // before it.
  SqlApp app_{{{kDb, zizo::journal_migrations()}}};
};

TEST_F(SqlStatement, ValuesAreBoundByTheirNumberAndRowsComeBackAsObjects) {
  // "$2" stands before "$1" in the text: each still takes its own value.
  EXPECT_EQ(app_.execute(kDb, "INSERT INTO mood_entries (local_date, mood) VALUES ($2, $1)",
                         {4, "2026-03-07"}),
            (json::object{{"ok", json::object{{"rowsAffected", 1}, {"lastInsertId", 1}}}}));
  // Text that looks like SQL is bound as a value, stored verbatim, and the table survives. For an
  // UPDATE the answer's lastInsertId is 0.
  EXPECT_EQ(app_.execute(kDb, "UPDATE mood_entries SET note = $1 WHERE id = $2",
                         {"it's \"fine\"; DROP TABLE mood_entries; --", 1}),
            (json::object{{"ok", json::object{{"rowsAffected", 1}, {"lastInsertId", 0}}}}));
  // No row has id 99, so the answer is rowsAffected 0 and no error.
  EXPECT_EQ(app_.execute(kDb, "UPDATE mood_entries SET mood = $1 WHERE id = $2", {2, 99}),
            (json::object{{"ok", json::object{{"rowsAffected", 0}, {"lastInsertId", 0}}}}));

  auto answer = app_.select(
      kDb, "SELECT id, mood, note, local_date, created_at FROM mood_entries WHERE local_date = $1",
      {"2026-03-07"});
  ASSERT_TRUE(answer.contains("ok")) << error_of(answer);
  const json::array& rows = answer.at("ok").as_array();
  ASSERT_EQ(rows.size(), 1u);
  const json::object& row = rows[0].as_object();
  std::vector<std::string> keys;
  for (const auto& kv : row) keys.emplace_back(kv.key());
  // The keys come in the SELECT's column order.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "mood", "note", "local_date", "created_at"}));
  EXPECT_EQ(row.at("id"), 1);
  EXPECT_EQ(row.at("mood"), 4);
  EXPECT_EQ(row.at("note"), "it's \"fine\"; DROP TABLE mood_entries; --");
  EXPECT_EQ(row.at("local_date"), "2026-03-07");
  // UTC with milliseconds, set by the table: 2026-03-07T12:34:56.789Z.
  const std::string created(row.at("created_at").as_string());
  // 24 characters, as in "2026-03-07T12:34:56.789Z".
  EXPECT_EQ(created.size(), 24u);
  EXPECT_EQ(created[10], 'T');
  EXPECT_EQ(created.back(), 'Z');

  // One value of each kind: null binds as NULL, true returns as 1, and "?5" binds by position like
  // "$5". A text that is not valid UTF-8 gets a replacement character, and a blob returns as an
  // array of its bytes.
  EXPECT_EQ(app_.select(kDb,
                        "SELECT $1 AS a, $2 AS b, $3 AS c, $4 AS d, ?5 AS e, "
                        "CAST(x'ff41' AS TEXT) AS f, x'0102' AS g",
                        {nullptr, true, 2.5, -7, "é"}),
            (json::object{{"ok", json::array{json::object{{"a", nullptr},
                                                          {"b", 1},
                                                          {"c", 2.5},
                                                          {"d", -7},
                                                          {"e", "é"},
                                                          {"f", "\uFFFDA"},
                                                          {"g", json::array{1, 2}}}}}}));
  // No match gives an empty array, not an error.
  EXPECT_EQ(app_.select(kDb, "SELECT id FROM mood_entries WHERE local_date = $1", {"1999-01-01"}),
            (json::object{{"ok", json::array{}}}));
}

TEST_F(SqlStatement, AnswersAreTheRowsAsObjectsKeyedByName) {
  struct Case {
    const char* name;
    const char* query;
    json::array expected;
  };
  // The cases cover escaping of quotes, backslashes and control characters, including a NUL inside
  // a text. They also cover a repeated column name, the 64-bit integer limits with a large and a
  // fractional real, and the rows of two statements joined into one array.
  const std::vector<Case> cases = {
      {"texts that must be escaped",
       "SELECT 'say \"hi\" \\ bye' || char(10, 9, 13, 8, 12, 1, 31, 127) || '/' AS t, "
       "'\"key\"' AS \"a \"\"quoted\"\" name\", char(0) AS z",
       {json::object{{"t", "say \"hi\" \\ bye\n\t\r\b\f\x01\x1f\x7f/"},
                     {"a \"quoted\" name", "\"key\""},
                     {"z", json::string(std::string(1, '\0'))}}}},
      // An object holds a name once: where it first stands, with its last value.
      {"a name used twice", "SELECT 1 AS a, 2 AS b, 3 AS a", {json::object{{"a", 3}, {"b", 2}}}},
      {"numbers at their limits",
       "SELECT 9223372036854775807 AS max, -9223372036854775808 AS min, 1e300 AS big, 0.1 AS r",
       {json::object{{"max", INT64_MAX}, {"min", INT64_MIN}, {"big", 1e300}, {"r", 0.1}}}},
      {"every statement's rows, each in its own shape",
       "SELECT 1 AS x UNION ALL SELECT 2; SELECT 'y' AS y, NULL AS n",
       {json::object{{"x", 1}}, json::object{{"x", 2}}, json::object{{"y", "y"}, {"n", nullptr}}}},
  };
  for (const auto& c : cases) {
    auto answer = app_.select(kDb, c.query);
    ASSERT_TRUE(answer.contains("ok")) << c.name << ": " << error_of(answer);
    EXPECT_EQ(answer.at("ok"), c.expected) << c.name;
    // The order of the keys is part of the answer.
    if (!c.expected.empty()) {
      std::vector<std::string> got, want;
      // Only the last row's key order is compared, which for the two-statement case is the second
      // statement's own shape.
      for (const auto& kv : answer.at("ok").as_array().back().as_object())
        got.emplace_back(kv.key());
      for (const auto& kv : c.expected.back().as_object()) want.emplace_back(kv.key());
      EXPECT_EQ(got, want) << c.name;
    }
  }
}

// Rows as arrays: every column's value in column order, a repeated name included, and the same
// values as the objects hold.
TEST_F(SqlStatement, AnswersCanBeTheRowsAsArraysOfValues) {
  // Sends rowFormat straight to the command, so the raw argument handling is exercised.
  auto select = [&](const char* query, json::value format) {
    return app_.call("plugin:sql|select", {{"db", kDb}, {"query", query}, {"rowFormat", format}});
  };
  // In array form, both values of the repeated name a are kept, the blob is [1, 2], and the second
  // statement's row is a one-element array.
  EXPECT_EQ(select("SELECT 1 AS a, 'two' AS b, 3 AS a, NULL AS n, x'0102' AS g UNION ALL "
                   "SELECT 4, 'é', 6, 7, 8; SELECT 'y'",
                   "arrays"),
            (json::object{{"ok", json::array{json::array{1, "two", 3, nullptr, json::array{1, 2}},
                                             json::array{4, "é", 6, 7, 8}, json::array{"y"}}}}));
  EXPECT_EQ(select("SELECT 1 AS a", "objects"),
            (json::object{{"ok", json::array{json::object{{"a", 1}}}}}));
  EXPECT_EQ(select("SELECT 1 AS a WHERE 0", "arrays"), (json::object{{"ok", json::array{}}}));
  // A text other than the two allowed ones and a non-text value get the same message.
  for (json::value bad : {json::value("columns"), json::value(1)})
    EXPECT_EQ(error_of(select("SELECT 1", bad)),
              "invalid args `rowFormat` for command `select`: expected \"objects\" or \"arrays\"");
}

TEST_F(SqlStatement, BadStatementsAndValuesFailClearlyAndStoreNothing) {
  struct Case {
    const char* query;
    json::array values;
    std::string error;
  } cases[] = {
      {"INSERT INTO mood_entries (mood, local_date) VALUES ($1, $2)",
       {0, "2026-03-07"},
       "error returned from database: (code: 275) CHECK constraint failed: mood BETWEEN 1 AND 5"},
      {"INSERT INTO mood_entries (mood, local_date) VALUES ($1, $2)",
       {6, "2026-03-07"},
       "error returned from database: (code: 275) CHECK constraint failed: mood BETWEEN 1 AND 5"},
      {"INSERT INTO mood_entries (mood, local_date) VALUES ($1, $2)",
       {3},
       "the statement needs value $2 but 1 were given"},
      {"INSERT INTO mood_entries (mood) VALUES (:mood)",
       {3},
       "unsupported parameter :mood: values are bound by position as $1, $2, ..."},
      {"INSERT INTO mood_entries (mood) VALUES ($1)",
       {json::array{3}},
       "value $1 is an array or object; only null, booleans, numbers and texts can be bound"},
      {"INSERT INTO mood_entries (mood) VALUES ($1)",
       {18446744073709551615ull},
       "value $1 does not fit a 64-bit integer"},
      {"INSERT INTO mood_entrie (mood) VALUES (3)",
       {},
       "error returned from database: (code: 1) no such table: mood_entrie"},
      {"BEGIN; INSERT INTO mood_entries (mood) VALUES (3)",
       {},
       "the statement left a transaction open; it was rolled back"},
  };
  // The cases are a CHECK failure at each end of the mood range, a missing value, a named
  // parameter, an array value, a number past the 64-bit range, a misspelt table and a transaction
  // left open.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(app_.execute(kDb, c.query, c.values), (json::object{{"error", c.error}}));
  }
  // None of the failed statements stored a row, not even the insert inside the BEGIN, which was
  // rolled back.
  EXPECT_EQ(query_file(journal(), "SELECT count(*) FROM mood_entries"),
            (std::vector<std::vector<std::string>>{{"0"}}));
  // The connection still takes a plain insert after that rollback.
  EXPECT_EQ(app_.execute(kDb, "INSERT INTO mood_entries (mood) VALUES ($1)", {5}).count("ok"), 1u);

  // Argument errors name the key and the command.
  EXPECT_EQ(
      error_of(app_.call("plugin:sql|select", {{"db", kDb}, {"query", "SELECT 1"}, {"values", 3}})),
      "invalid args `values` for command `select`: expected an array");
  EXPECT_EQ(
      error_of(app_.call("plugin:sql|execute", {{"db", kDb}})),
      "invalid args `query` for command `execute`: command execute missing required key query");
  EXPECT_EQ(error_of(app_.select("sqlite:other.db", "SELECT 1")),
            "database sqlite:other.db not loaded");
  EXPECT_EQ(error_of(app_.call("plugin:sql|nothing", {})), "Command nothing not found");
}

// 8 callers each insert 40 rows, so 320 rows must arrive.
TEST_F(SqlStatement, ConcurrentWritesFromManyCallersLoseNoRow) {
  constexpr int kCallers = 8;
  constexpr int kEach = 40;
  std::atomic<int> failures{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < kCallers; ++t) {
    callers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // The mood cycles through 1 to 5 to stay inside the CHECK, and each note "t:i" is unique.
        // So 320 distinct notes show that no insert was lost or doubled.
        auto answer = app_.execute(
            kDb, "INSERT INTO mood_entries (mood, local_date, note) VALUES ($1, $2, $3)",
            {1 + (i % 5), "2026-03-07", std::to_string(t) + ":" + std::to_string(i)});
        // When i is 0, 10, 20 or 30, each caller also counts the rows, so 4 reads per caller run
        // during the writes.
        if (!answer.contains("ok")) ++failures;
        // Reads interleave with the writes on other connections.
        if (i % 10 == 0 &&
            !app_.select(kDb, "SELECT count(*) AS n FROM mood_entries").contains("ok"))
          ++failures;
      }
    });
  }
  for (auto& c : callers) c.join();
  EXPECT_EQ(failures.load(), 0);
  auto rows = query_file(journal(), "SELECT id, note FROM mood_entries");
  ASSERT_EQ(rows.size(), size_t{kCallers * kEach});
  std::set<std::string> ids, notes;
  for (auto& r : rows) ids.insert(r[0]), notes.insert(r[1]);
  EXPECT_EQ(ids.size(), rows.size());
  EXPECT_EQ(notes.size(), rows.size());
}

// Closing an unloaded URL is an error. Closing kDb removes it, so later statements on it are
// answered with "not loaded".
TEST_F(SqlStatement, CloseEndsTheHandle) {
  EXPECT_EQ(app_.call("plugin:sql|close", {{"db", "sqlite:other.db"}}),
            (json::object{{"error", "database sqlite:other.db not loaded"}}));
  EXPECT_EQ(app_.call("plugin:sql|close", {{"db", kDb}}), (json::object{{"ok", true}}));
  EXPECT_EQ(error_of(app_.select(kDb, "SELECT 1")), "database sqlite:moods.db not loaded");
}

}  // namespace
