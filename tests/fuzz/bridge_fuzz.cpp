// The bridge's request envelope on fuzzed message bodies, through the headless main window of
// the whole program: a body without our invoke key gets no answer; every other body gets exactly
// one answer, a JSON object holding "ok" or a text "error".
#include <memory>

#include "fuzz_support.h"
#include "host/base/json.h"
#include "main/program.h"
#include "test_app.h"

namespace {

namespace json = host::json;

// Calls whose effect would end the run or reach outside the private HOME: the envelope is what
// this target is about, not what these do.
bool excluded(std::string_view cmd) {
  for (std::string_view word : {"close", "destroy", "exit", "restart", "refresh_icon", "plugin:fs",
                                "plugin:dialog", "plugin:autostart", "plugin:global-shortcut",
                                "plugin:sql", "plugin:process", "plugin:updater"})
    if (cmd.find(word) != std::string_view::npos) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Never ended: the program stays up for the whole run, and the process ends with it.
  static testing_support::RunningApp* app = [] {
    fuzz_support::private_home();
    return new testing_support::RunningApp([](std::unique_ptr<host::HeadlessBackend> backend) {
      return zizo::build_program({.backend = std::move(backend)});
    });
  }();
  static const std::string key = app->key();
  if (size == 0) return 0;
  // The first byte picks the form: the body as it came, or with our key put in.
  const bool keyed = data[0] & 1;
  std::string body(fuzz_support::as_text(data + 1, size - 1));
  bool expect_answer = false;
  json::error_code ec;
  json::value parsed = json::parse(body, ec);
  json::object* msg = ec ? nullptr : parsed.if_object();
  if (msg) {
    const json::value* cmd = msg->if_contains("cmd");
    if (cmd && cmd->is_string() && excluded(cmd->get_string())) return 0;
    if (keyed) {
      (*msg)["key"] = key;
      body = json::serialize(*msg);
    }
    const json::value* k = msg->if_contains("key");
    expect_answer = k && k->is_string() && k->get_string() == key;
  }
  int answers = 0;
  std::string answer;
  app->on_main([&] {
    host::HeadlessWindow* w = app->backend().window("main");
    FUZZ_CHECK(w);
    w->message("zizo://localhost", body, [&](std::string text) {
      ++answers;
      answer = std::move(text);
    });
  });
  // Anything still settling on a worker reaches the main thread after this.
  app->on_main([] {});
  FUZZ_CHECK(answers == (expect_answer ? 1 : 0));
  if (answers) {
    json::value reply = json::parse(answer, ec);
    FUZZ_CHECK(!ec && reply.is_object() && reply.as_object().size() == 1);
    const json::object& o = reply.as_object();
    FUZZ_CHECK(o.contains("ok") || (o.contains("error") && o.at("error").is_string()));
  }
  return 0;
}
