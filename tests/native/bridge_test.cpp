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

TEST(Bridge, ForeignOriginIsRefused) {
  RunningApp app(make_program);
  EXPECT_EQ(app.call("main", app.request("plugin:app|version"), "https://example.com"),
            R"({"error":"Command plugin:app|version not allowed by ACL"})");
}

}  // namespace
