#include <gtest/gtest.h>

#include <cstdlib>

#include "main/program.h"
#include "test_app.h"

using testing_support::RunningApp;

namespace {

std::unique_ptr<host::App> make_program(std::unique_ptr<host::HeadlessBackend> backend) {
  return zizo::build_program({.backend = std::move(backend)});
}

TEST(Bridge, ProgramCommandAnswersThroughTheBridge) {
  setenv("QUELTO_DB_URL", "sqlite:bridge-test.db", 1);
  RunningApp app(make_program);
  EXPECT_EQ(app.call("main", app.request("get_db_url")), R"({"ok":"sqlite:bridge-test.db"})");
  unsetenv("QUELTO_DB_URL");
}

TEST(Bridge, UnknownNamesAnswerNotFound) {
  RunningApp app(make_program);
  for (std::string name : {"Get_db_url", "get_db_url ", "get_db"}) {
    EXPECT_EQ(app.call("main", app.request(name)),
              "{\"error\":\"Command " + name + " not found\"}");
  }
}

TEST(Bridge, RequestWithoutTheInvokeKeyIsDropped) {
  RunningApp app(make_program);
  EXPECT_EQ(app.call("main", R"({"cmd":"get_db_url","args":{}})", "zizo://localhost",
                     std::chrono::milliseconds(300)),
            "<no answer>");
}

TEST(Bridge, EveryRequestWithTheKeyIsAnswered) {
  setenv("QUELTO_DB_URL", "sqlite:bridge-test.db", 1);
  RunningApp app(make_program);
  auto nested = [](std::size_t levels) {
    return "{\"x\":" + std::string(levels, '[') + std::string(levels, ']') + "}";
  };
  struct Case {
    const char* name;
    std::string args;
    std::string answer;
  };
  const Case cases[] = {
      {"nested 40 levels", nested(40), R"({"ok":"sqlite:bridge-test.db"})"},
      {"nested past the bound", nested(1000),
       R"({"error":"invalid request: nested more than 1000 levels deep"})"},
      {"a lone leading surrogate", R"({"note":"a\ud83d"})",
       R"({"error":"invalid request: a lone surrogate in a string"})"},
      {"a lone trailing surrogate", R"({"note":"\ude00b"})",
       R"({"error":"invalid request: a lone surrogate in a string"})"},
      {"larger than 64 MiB", "{\"note\":\"" + std::string(64 << 20, 'a') + "\"}",
       R"({"error":"invalid request: larger than 64 MiB"})"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(app.call("main", app.request("get_db_url", c.args)), c.answer) << c.name;
  // Without the key such a request is still nobody's: no answer.
  EXPECT_EQ(app.call("main", R"({"cmd":"get_db_url","args":{"note":"\ud83d"}})", "zizo://localhost",
                     std::chrono::milliseconds(300)),
            "<no answer>");
  unsetenv("QUELTO_DB_URL");
}

TEST(Bridge, ForeignOriginIsRefused) {
  RunningApp app(make_program);
  EXPECT_EQ(app.call("main", app.request("plugin:app|version"), "https://example.com"),
            R"({"error":"Command plugin:app|version not allowed by ACL"})");
}

}  // namespace
