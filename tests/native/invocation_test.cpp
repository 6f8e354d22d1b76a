// The argument readers that the plug-ins and the program's dispatcher share: the texts of their
// errors reach the page as they stand.
#include "host/bridge/invocation.h"

#include <gtest/gtest.h>

namespace {

using host::Invocation;
namespace json = host::json;

// Builds the request that the readers take: the command name as given, and the args parsed from
// JSON text that each case writes as an object literal.
Invocation call(std::string cmd, const char* args) {
  Invocation c;
  c.cmd = std::move(cmd);
  c.args = json::parse(args).as_object();
  return c;
}

// The caller's own reason for a wrong type. For example, given [7] and "a string" it returns "got
// [7], wanted a string", which is what the last failing case expects.
std::string loud(const json::value& given, std::string_view expected) {
  return "got " + json::serialize(given) + ", wanted " + std::string(expected);
}

TEST(ArgumentReaders, ErrorsNameTheKeyTheCommandAndTheCallersReason) {
  struct Case {
    const char* cmd;
    const char* args;
    std::expected<std::string, std::string> got;
    const char* error;
  };
  // The plug-in command carries the prefix "plugin:sql|", yet the expected errors name only
  // "load"; the program's "set_reminder_time" appears whole.
  const auto plugin = [](const char* args) { return call("plugin:sql|load", args); };
  const auto program = [](const char* args) { return call("set_reminder_time", args); };
  // Brings number and boolean results into the same shape as a string_arg result, so one table
  // holds every case. Errors pass through unchanged, and values become their JSON text.
  const auto as_text = [](auto r) -> std::expected<std::string, std::string> {
    if (!r) return std::unexpected(r.error());
    return json::serialize(json::value(*r));
  };
  // Without a reason from the caller, the reader's default "expected a ..." text is used. A
  // missing key gives the same "missing required key" text whether or not loud is passed.
  const Case cases[] = {
      {"plugin", "{}", host::string_arg(plugin("{}"), "db"),
       "invalid args `db` for command `load`: command load missing required key db"},
      {"plugin", R"({"db":1})", host::string_arg(plugin(R"({"db":1})"), "db"),
       "invalid args `db` for command `load`: expected a string"},
      {"plugin", R"({"n":"1"})", as_text(host::number_arg(plugin(R"({"n":"1"})"), "n")),
       "invalid args `n` for command `load`: expected a number"},
      {"plugin", R"({"on":0})", as_text(host::bool_arg(plugin(R"({"on":0})"), "on")),
       "invalid args `on` for command `load`: expected a boolean"},
      {"program", "{}", host::string_arg(program("{}"), "time", loud),
       "invalid args `time` for command `set_reminder_time`: command set_reminder_time missing "
       "required key time"},
      {"program", R"({"time":[7]})", host::string_arg(program(R"({"time":[7]})"), "time", loud),
       "invalid args `time` for command `set_reminder_time`: got [7], wanted a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cmd) + " " + c.args);
    // Reading error() on a result that holds a value would be invalid, so this stops the test
    // before that can happen.
    ASSERT_FALSE(c.got.has_value());
    EXPECT_EQ(c.got.error(), c.error);
  }
  // On success, each reader returns the value itself, which compares directly with a plain
  // literal.
  EXPECT_EQ(host::string_arg(plugin(R"({"db":"sqlite:a.db"})"), "db"), "sqlite:a.db");
  EXPECT_EQ(host::number_arg(plugin(R"({"n":2.5})"), "n"), 2.5);
  EXPECT_EQ(host::bool_arg(program(R"({"on":false})"), "on", loud), false);
}

}  // namespace
