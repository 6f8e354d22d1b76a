/*
 * Checks the reading, parsing and JSON writing of the preference records against fixture files.
 * Each fixture goes through read_preference_text, the same read the program uses, before it is
 * parsed. An expected nullopt means the parser rejected the text, so the caller's default applies.
 * Every flag fixture is fed to both the dock parser and the autostart parser, which must agree.
 * The writing test pins the exact compact output and also checks that it parses back to the same
 * value.
 */
#include "preferences/preference_json.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "host/base/utf8.h"
#include "preferences/preference_files.h"

namespace {

using zizo::ReminderSettings;

// ZIZO_FIXTURES_DIR is fixed at build time. The path is not checked here, so a missing fixture
// shows up as nullopt from read_fixture.
std::string fixture(const std::string& name) {
  auto text = std::string(ZIZO_FIXTURES_DIR) + "/preferences/" + name;
  return text;
}

// The file as the program reads it: nothing when unreadable or not UTF-8.
std::optional<std::string> read_fixture(const std::string& name) {
  return zizo::read_preference_text(fixture(name));
}

struct ReminderCase {
  const char* file;
  std::optional<ReminderSettings> expected;  // nothing: the default stands
};

TEST(PreferenceReading, ReminderFiles) {
  // Reminder data is accepted either as an object with its keys in any order, or as an array of
  // exactly two elements. The time is kept as any text, e.g. "abc", while a number in its place
  // rejects the whole record.
  const ReminderCase cases[] = {
      {"reminder-any-order-extra-key.json", ReminderSettings{false, "07:30"}},
      {"reminder-array.json", ReminderSettings{false, "07:30"}},
      {"reminder-array-short.json", std::nullopt},
      {"reminder-array-long.json", std::nullopt},
      {"reminder-enabled-only.json", std::nullopt},
      {"reminder-any-time-text.json", ReminderSettings{true, "abc"}},
      {"reminder-escapes.json", ReminderSettings{false, "07:30"}},
      {"reminder-time-number.json", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto text = read_fixture(c.file);
    // Every listed fixture must be readable UTF-8, so an unreadable one stops the test instead of
    // being taken as a parse failure.
    ASSERT_TRUE(text);
    EXPECT_EQ(zizo::parse_reminder_settings(*text), c.expected);
  }
}

struct FlagCase {
  const char* file;
  std::optional<bool> expected;
};

TEST(PreferenceReading, FlagFiles) {
  const FlagCase cases[] = {
      {"flag-duplicate.json", std::nullopt},
      {"flag-capital.json", std::nullopt},
      {"flag-number.json", std::nullopt},
      {"flag-string.json", std::nullopt},
      {"flag-null.json", std::nullopt},
      {"flag-container.json", std::nullopt},
      {"flag-array.json", false},
      {"flag-array-empty.json", std::nullopt},
      {"flag-deep-unknown.json", false},
      {"reminder-array.json", std::nullopt},  // a second element is one too many
      {"reminder-any-order-extra-key.json", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto text = read_fixture(c.file);
    ASSERT_TRUE(text);
    auto dock = zizo::parse_dock_settings(*text);
    auto autostart = zizo::parse_autostart_settings(*text);
    // Both results are reduced to an optional enabled flag, so one expectation serves both record
    // types.
    EXPECT_EQ(dock ? std::optional(dock->enabled) : std::nullopt, c.expected);
    EXPECT_EQ(autostart ? std::optional(autostart->enabled) : std::nullopt, c.expected);
  }
}

TEST(PreferenceReading, BytesThatAreNotUtf8AreNotRead) {
  EXPECT_FALSE(read_fixture("flag-not-utf8.json"));
  // Overlong forms and encoded surrogates are not UTF-8 either.
  EXPECT_FALSE(host::is_valid_utf8("\xc0\xaf"));
  EXPECT_FALSE(host::is_valid_utf8("\xed\xa0\x80"));
  EXPECT_FALSE(host::is_valid_utf8("\xe2\x82"));
  EXPECT_TRUE(host::is_valid_utf8("21:00 \xe2\x82\xac \xf0\x9f\x98\x80"));
}

TEST(PreferenceReading, MissingFileIsNotRead) {
  EXPECT_FALSE(read_fixture("no-such-file.json"));
  // A directory path must give nothing at all, not an empty text.
  EXPECT_FALSE(zizo::read_preference_text(ZIZO_FIXTURES_DIR));  // a directory
}

TEST(PreferenceWriting, CompactJsonInFieldOrder) {
  // Keys appear in field order with no whitespace, reminder as enabled then time.
  EXPECT_EQ(zizo::to_json(ReminderSettings{false, "21:00"}), R"({"enabled":false,"time":"21:00"})");
  EXPECT_EQ(zizo::to_json(zizo::AutostartSettings{true}), R"({"enabled":true})");
  EXPECT_EQ(zizo::to_json(zizo::DockSettings{false}), R"({"enabled":false})");
  // Quotes, backslashes and control characters are escaped; other characters stay as they are.
  const std::string odd = "a\"b\\c\n\x01\xc3\xa9";
  const std::string written = zizo::to_json(ReminderSettings{true, odd});
  EXPECT_EQ(written, "{\"enabled\":true,\"time\":\"a\\\"b\\\\c\\n\\u0001\xc3\xa9\"}");
  // The escaped output must parse back to the original odd text byte for byte.
  EXPECT_EQ(zizo::parse_reminder_settings(written), (ReminderSettings{true, odd}));
}

}  // namespace
