/*
 * Runs the whole program on the headless backend through RunningApp and drives it only by bridge
 * messages to the main window, comparing each answer's text. Requests built by app.request carry
 * the app's key. Raw text without the key gets no answer, which call reports as "<no answer>" once
 * its timeout passes. The cases cover command lookup, the request parser's bounds, messages whose
 * body was not read in full, origin checks and window resizing.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "main/program.h"
#include "test_app.h"

using testing_support::RunningApp;

namespace {

// This factory is handed to RunningApp, which supplies the headless backend the program is built
// on.
std::unique_ptr<host::App> make_program(std::unique_ptr<host::HeadlessBackend> backend) {
  return zizo::build_program({.backend = std::move(backend)});
}

TEST(Bridge, ProgramCommandAnswersThroughTheBridge) {
  // get_db_url answers with this variable. It is unset at the end of the test so later tests do
  // not see it.
  setenv("QUELTO_DB_URL", "sqlite:bridge-test.db", 1);
  RunningApp app(make_program);
  EXPECT_EQ(app.call("main", app.request("get_db_url")), R"({"ok":"sqlite:bridge-test.db"})");
  unsetenv("QUELTO_DB_URL");
}

TEST(Bridge, UnknownNamesAnswerNotFound) {
  RunningApp app(make_program);
  // Command names match exactly: a different case, a trailing space or a mere prefix all miss.
  for (std::string name : {"Get_db_url", "get_db_url ", "get_db"}) {
    EXPECT_EQ(app.call("main", app.request(name)),
              "{\"error\":\"Command " + name + " not found\"}");
  }
}

TEST(Bridge, RequestWithoutTheInvokeKeyIsDropped) {
  RunningApp app(make_program);
  // The request is sent without a key, and the harness waits 300 ms before calling it unanswered.
  EXPECT_EQ(app.call("main", R"({"cmd":"get_db_url","args":{}})", "zizo://localhost",
                     std::chrono::milliseconds(300)),
            "<no answer>");
}

TEST(Bridge, EveryRequestWithTheKeyIsAnswered) {
  setenv("QUELTO_DB_URL", "sqlite:bridge-test.db", 1);
  RunningApp app(make_program);
  auto nested = [](std::size_t levels) {
    // nested(n) puts n arrays inside the object. So 40 gives 41 levels and passes, while 1000
    // gives 1001 levels, one past the bound of 1000.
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
  // With the key, each request gets an answer; a malformed one gets an error rather than silence.
  for (const Case& c : cases)
    EXPECT_EQ(app.call("main", app.request("get_db_url", c.args)), c.answer) << c.name;
  // Without the key such a request is still nobody's: no answer.
  EXPECT_EQ(app.call("main", R"({"cmd":"get_db_url","args":{"note":"\ud83d"}})", "zizo://localhost",
                     std::chrono::milliseconds(300)),
            "<no answer>");
  unsetenv("QUELTO_DB_URL");
}

// A backend that can tell a message is over the bound (or no text) hands on only its beginning;
// that is refused with the reason when it carries the key, and dropped otherwise.
TEST(Bridge, AMessageLeftUnreadIsAnsweredFromItsBeginning) {
  RunningApp app(make_program);
  // The promise is held by a shared_ptr copied into the callback, so it outlives this lambda even
  // if the answer comes after the 300 ms wait.
  auto unread = [&](const std::string& head, const std::string& fault) {
    auto answer = std::make_shared<std::promise<std::string>>();
    app.on_main([&] {
      app.backend().window("main")->spec().delegate->on_unread_message(
          "zizo://localhost", head, fault, [answer](std::string text) { answer->set_value(text); });
    });
    auto got = answer->get_future();
    return got.wait_for(std::chrono::milliseconds(300)) == std::future_status::ready
               ? got.get()
               : "<no answer>";
  };
  // The head cut to kMessageHeadBytes still carries the key, so the too-large fault is answered
  // with its reason.
  const std::string big = app.request("get_db_url", "{\"note\":\"" + std::string(8192, 'a'));
  EXPECT_EQ(unread(big.substr(0, host::kMessageHeadBytes), host::message_too_large()),
            R"({"error":"invalid request: larger than 64 MiB"})");
  EXPECT_EQ(unread("{\"key\":\"" + app.key() + "\"}", "not a JSON text"),
            R"({"error":"invalid request: not a JSON text"})");
  // This head has no key, so even with a fault the message is dropped unanswered.
  EXPECT_EQ(unread(R"({"cmd":"get_db_url","args":{"note":"aaaa)", host::message_too_large()),
            "<no answer>");
  EXPECT_EQ(unread("", "not a JSON text"), "<no answer>");
}

TEST(Bridge, ForeignOriginIsRefused) {
  RunningApp app(make_program);
  // From a foreign origin even a known plugin command is refused by the ACL.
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
  // Refused sizes leave the window as it was: the height stays at 140, the last accepted value,
  // until 330 is set.
  for (const Case& c : cases) {
    EXPECT_EQ(
        app.call("main", app.request("plugin:window|set_size",
                                     R"({"label":"main","value":{"Logical":)" + c.size + "}}")),
        c.answer)
        << c.size;
    // The inner size is read on the main thread, where the backend's windows live.
    EXPECT_EQ(app.on_main([&] { return app.backend().window("main")->inner_size()->height; }),
              c.height)
        << c.size;
  }
}

}  // namespace
