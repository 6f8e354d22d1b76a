// The command table's argument resolution on fuzzed argument objects, against the whole program
// on the headless backend: every call settles exactly once, at once, with a value or a non-empty
// error, and the preferences read back as a well-formed record afterwards.
#include <array>
#include <fstream>
#include <iterator>
#include <memory>

#include "fuzz_support.h"
#include "host/base/json.h"
#include "main/program.h"
#include "preferences/preference_json.h"
#include "shell/dispatcher.h"
#include "sound/click_player.h"
#include "sound/click_sounds.h"
#include "test_app.h"

namespace {

namespace json = host::json;

struct Command {
  const char* name;
  const char* key;  // the page argument it reads, if any
};

// Everything but refresh_icon_registration, which starts outside tools on a worker.
constexpr std::array<Command, 12> kCommands{{
    {"get_db_url", nullptr},
    {"get_click_audio", nullptr},
    {"play_click_sound", "index"},
    {"get_sound_enabled", nullptr},
    {"get_reminder_settings", nullptr},
    {"set_reminder_enabled", "enabled"},
    {"set_reminder_time", "time"},
    {"get_autostart_enabled", nullptr},
    {"set_autostart_enabled", "enabled"},
    {"get_dock_enabled", nullptr},
    {"set_dock_enabled", "enabled"},
    {"open_settings_window", nullptr},
}};

struct Fixture {
  Fixture() {
    fuzz_support::private_home();
    app = std::make_unique<testing_support::RunningApp>(
        [](std::unique_ptr<host::HeadlessBackend> backend) {
          return zizo::build_program({.backend = std::move(backend)});
        });
    auto [sender, rx] = zizo::make_click_channel();
    receiver.emplace(std::move(rx));
    app->handle().manage(zizo::ClickPlayer{sender});
  }
  std::unique_ptr<testing_support::RunningApp> app;
  std::optional<zizo::ClickReceiver> receiver;
};

// Settles the call synchronously on the main thread and answers how often it was settled.
int dispatch(testing_support::RunningApp& app, host::Invocation call, host::CallResult& out) {
  return app.on_main([&] {
    int settled = 0;
    host::Responder reply([&](host::CallResult r) {
      ++settled;
      out = std::move(r);
    });
    const bool known = zizo::dispatch_command(app.handle(), call, reply);
    FUZZ_CHECK(known);
    return settled;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Never ended: the program stays up for the whole run, and the process ends with it.
  static Fixture& fixture = *new Fixture;
  if (size == 0) return 0;
  const Command& command = kCommands[data[0] % kCommands.size()];
  json::error_code ec;
  json::value parsed = json::parse(fuzz_support::as_text(data + 1, size - 1), ec);
  if (ec) return 0;
  host::Invocation call;
  call.cmd = command.name;
  call.from.window_label = "main";
  call.from.origin = "zizo://localhost";
  call.from.local = true;
  if (parsed.is_object()) {
    call.args = std::move(parsed.as_object());
  } else if (command.key) {
    call.args[command.key] = std::move(parsed);
  }
  host::CallResult result = std::unexpected(std::string());
  FUZZ_CHECK(dispatch(*fixture.app, call, result) == 1);
  if (!result) FUZZ_CHECK(!result.error().empty());
  while (auto index = fixture.receiver->try_receive()) FUZZ_CHECK(*index < zizo::kClickSoundCount);

  // The stored reminder must still read back as a record the page can show.
  host::Invocation check;
  check.cmd = "get_reminder_settings";
  host::CallResult settings = std::unexpected(std::string());
  FUZZ_CHECK(dispatch(*fixture.app, check, settings) == 1);
  FUZZ_CHECK(settings && settings->is_object() && settings->as_object().at("time").is_string());
  for (const char* name :
       {"reminder-settings.json", "dock-settings.json", "autostart-settings.json"}) {
    std::ifstream in(fuzz_support::private_home() / name, std::ios::binary);
    if (!in) continue;
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    FUZZ_CHECK(zizo::parse_reminder_settings(text) || zizo::parse_dock_settings(text));
  }
  return 0;
}
