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

namespace {

TEST(Bridge, WindowSizeTakesThePagesHeightsAndRefusesSizesNoWindowCanHave) {
  RunningApp app(make_program);
  struct Case {
    std::string size;
    std::string answer;
    uint32_t height;  // the window's inner height afterwards
  };
  const Case cases[] = {
      {R"({"width":350,"height":366})", R"({"ok":null})", 366},
      {R"({"width":350,"height":176})", R"({"ok":null})", 176},
      {R"({"width":350,"height":140})", R"({"ok":null})", 140},
      {R"({"width":350,"height":0})", R"({"error":"window size must be at least one pixel"})", 140},
      {R"({"width":-350,"height":330})", R"({"error":"window size must be at least one pixel"})",
       140},
      {R"({"width":350,"height":1e9})", R"({"error":"window size is larger than a window can be"})",
       140},
      {R"({"width":350,"height":330})", R"({"ok":null})", 330},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        app.call("main", app.request("plugin:window|set_size",
                                     R"({"label":"main","value":{"Logical":)" + c.size + "}}")),
        c.answer)
        << c.size;
    EXPECT_EQ(app.on_main([&] { return app.backend().window("main")->inner_size()->height; }),
              c.height)
        << c.size;
  }
}

}  // namespace
