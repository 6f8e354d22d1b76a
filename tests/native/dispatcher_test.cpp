/*
 * Drives the whole program through its command dispatcher and checks each answer, the settings
 * files left behind and the side effects of each command. Each test builds the fixture's TempHome
 * first, then starts a program with start_program, sends commands with call and reads the result
 * with ok_text or error_text. The fixture names the three settings files in the application's
 * config folder, so a test can tell whether a command wrote a file, kept it or never created it.
 * play_click_sound needs a ClickPlayer managed on the app handle, so tests that play clicks add
 * one before calling.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "program_harness.h"
#include "sound/click_player.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

class Dispatcher : public ::testing::Test {
 protected:
  // These helpers only build paths and create nothing, so fs::exists on them shows whether a
  // command ever saved.
  fs::path reminder_file() const { return home.app_config() / "reminder-settings.json"; }
  fs::path dock_file() const { return home.app_config() / "dock-settings.json"; }
  fs::path autostart_file() const { return home.app_config() / "autostart-settings.json"; }

  // A fixture member, so it is in place before each test body calls start_program and outlives the
  // program that body owns.
  TempHome home;
};

TEST_F(Dispatcher, EveryCommandIsFoundByItsExactNameOnly) {
  auto app = start_program();
  for (const char* name :
       {"get_db_url", "get_click_audio", "play_click_sound", "get_sound_enabled",
        "get_toggle_shortcut", "get_reminder_settings", "set_reminder_enabled", "set_reminder_time",
        "get_autostart_enabled", "set_autostart_enabled", "get_dock_enabled", "set_dock_enabled",
        "open_settings_window", "refresh_icon_registration", "show_badge_frames",
        "place_badge_frames", "hide_badge_frames", "typed_keys_in"}) {
    SCOPED_TRACE(name);
    // Any error other than the lookup failure counts as found, because commands called here with
    // no arguments may still fail on them.
    EXPECT_EQ(error_text(call(*app, name)).find("not found"), std::string::npos);
  }
  // A different case, a leading or trailing space, a prefix and a longer name all miss, so the
  // match is exact, and the error repeats the name as it was sent.
  for (std::string name : {"Get_reminder_settings", "get_reminder_settings ", "get_re",
                           "get_reminder_settingsx", " get_dock_enabled"}) {
    EXPECT_EQ(error_text(call(*app, name)), "Command " + name + " not found");
  }
}

TEST_F(Dispatcher, DefaultAnswers) {
  auto app = start_program();
  // These are the defaults with no settings files: the reminder is on at 21:00, and autostart,
  // dock and sound are all on.
  EXPECT_EQ(ok_text(call(*app, "get_reminder_settings")), R"({"enabled":true,"time":"21:00"})");
  EXPECT_EQ(ok_text(call(*app, "get_autostart_enabled")), "true");
  EXPECT_EQ(ok_text(call(*app, "get_dock_enabled")), "true");
  EXPECT_EQ(ok_text(call(*app, "get_sound_enabled")), "true");
}

// Describes one refused call: the command, its JSON arguments, the key the error must name and a
// piece of the reason.
struct BadArgs {
  const char* cmd;
  const char* args;
  const char* key;
  const char* reason;  // a piece of the error's reason
};

TEST_F(Dispatcher, ArgumentsOfTheWrongTypeOrMissingChangeNothing) {
  auto app = start_program();
  // A player is managed so that play_click_sound gets past its state lookup and fails only on its
  // arguments, and the receiver can show that nothing was sent.
  auto [sender, receiver] = zizo::make_click_channel();
  app->handle().manage(zizo::ClickPlayer{sender});
  // 1 and "true" are not booleans, a key in another case counts as missing, and null is not a
  // string. index takes only plain non-negative integers: 1e0 is refused, and 18446744073709551616
  // is 2^64, one past the largest u64.
  const BadArgs cases[] = {
      {"set_reminder_enabled", "{}", "enabled", "missing required key enabled"},
      {"set_reminder_enabled", R"({"enabled":1})", "enabled", "expected a boolean"},
      {"set_reminder_enabled", R"({"enabled":"true"})", "enabled", "expected a boolean"},
      {"set_reminder_enabled", R"({"Enabled":false})", "enabled", "missing required key"},
      {"set_reminder_time", R"({"time":730})", "time", "expected a string"},
      {"set_reminder_time", R"({"time":null})", "time", "expected a string"},
      {"set_dock_enabled", R"({"enabled":[false]})", "enabled", "expected a boolean"},
      {"set_autostart_enabled", R"({"enabled":0})", "enabled", "expected a boolean"},
      {"play_click_sound", "{}", "index", "missing required key index"},
      {"play_click_sound", R"({"index":-1})", "index", "expected u64"},
      {"play_click_sound", R"({"index":1.5})", "index", "expected u64"},
      {"play_click_sound", R"({"index":1e0})", "index", "expected u64"},
      {"play_click_sound", R"({"index":"2"})", "index", "expected u64"},
      {"play_click_sound", R"({"index":18446744073709551616})", "index", "expected u64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cmd) + " " + c.args);
    const std::string error = error_text(call(*app, c.cmd, c.args));
    // Key and command sit in the error's fixed prefix, found with find so that the rest of the
    // text may vary.
    EXPECT_NE(error.find(std::string("invalid args `") + c.key + "` for command `" + c.cmd + "`"),
              std::string::npos)
        << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  // After every refusal the defaults still stand, no settings file was created and no click
  // reached the channel.
  EXPECT_EQ(ok_text(call(*app, "get_reminder_settings")), R"({"enabled":true,"time":"21:00"})");
  EXPECT_EQ(ok_text(call(*app, "get_dock_enabled")), "true");
  EXPECT_FALSE(fs::exists(reminder_file()));
  EXPECT_FALSE(fs::exists(dock_file()));
  EXPECT_EQ(receiver.try_receive(), std::nullopt);
}

TEST_F(Dispatcher, ExtraKeysAndInjectedKeysFromThePageAreIgnored) {
  auto app = start_program();
  // Unknown keys, including ones named like host state, are dropped rather than refused, and the
  // call answers null.
  EXPECT_EQ(ok_text(call(*app, "set_reminder_enabled",
                         R"({"enabled":false,"state":true,"app":"x","more":{"a":[1]}})")),
            "null");
  // The saved file holds only the two known fields, with the time left as it was.
  EXPECT_EQ(file_text(reminder_file()), R"({"enabled":false,"time":"21:00"})");
  // A getter also accepts arguments it does not use.
  EXPECT_EQ(ok_text(call(*app, "get_reminder_settings", R"({"state":1})")),
            R"({"enabled":false,"time":"21:00"})");
}

TEST_F(Dispatcher, TypedKeysAreAskedOfTheCallingWindowOnly) {
  auto app = start_program();
  ASSERT_EQ(ok_text(call(*app, "open_settings_window")), "null");
  // Counts how often each window's backend was asked, read through on_main.
  auto asks = [&] {
    return app->on_main([&] {
      return std::pair{app->backend().window("main")->keys_in_asks(),
                       app->backend().window("settings")->keys_in_asks()};
    });
  };
  // Keys and pointer in one order in the headless window: in at once.
  EXPECT_EQ(ok_text(call(*app, "typed_keys_in")), R"({"in":true})");
  // Only the main window, the caller when no window is named, was asked.
  EXPECT_EQ(asks(), std::pair(1, 0));
  // The fourth argument names the calling window, and the settings page is answered about its own
  // window.
  EXPECT_EQ(ok_text(call(*app, "typed_keys_in", "{}", "settings")), R"({"in":true})");
  EXPECT_EQ(asks(), std::pair(1, 1));
  // Another window's page may not name this one, nor may a page of another origin ask.
  const std::string named =
      error_text(call(*app, "typed_keys_in", R"({"label":"main"})", "settings"));
  EXPECT_NE(named.find("invalid args `label` for command `typed_keys_in`"), std::string::npos)
      << named;
  // A call from an origin outside the ACL is stopped before the command runs.
  EXPECT_EQ(app->call("main", app->request("typed_keys_in"), "http://127.0.0.1:9/"),
            R"({"error":"Command typed_keys_in not allowed by ACL"})");
  // Neither refused call reached a window, since both counts are unchanged.
  EXPECT_EQ(asks(), std::pair(1, 1));
}

TEST_F(Dispatcher, ClickSoundsGoToThePlayerModuloFive) {
  auto app = start_program();
  // Without a player (no click sounds at start) every call fails, whatever the index.
  for (const char* args : {R"({"index":1})", R"({"index":"x"})", "{}"}) {
    const std::string error = error_text(call(*app, "play_click_sound", args));
    EXPECT_NE(error.find("`player`"), std::string::npos) << error;
    EXPECT_NE(error.find("`play_click_sound`"), std::string::npos) << error;
  }
  {
    auto [sender, receiver] = zizo::make_click_channel();
    app->handle().manage(zizo::ClickPlayer{sender});
    // Indices are reduced modulo five: 5 gives 0, 7 gives 2, 4 gives 4 and 0 gives 0, in the order
    // the receiver checks below.
    for (int index : {5, 7, 4, 0}) {
      EXPECT_EQ(
          ok_text(call(*app, "play_click_sound", "{\"index\":" + std::to_string(index) + "}")),
          "null");
    }
    // try_receive does not wait, so each index must already be in the channel once its call has
    // answered.
    for (size_t expected : {0u, 2u, 4u, 0u}) EXPECT_EQ(receiver.try_receive(), expected);
  }
  // The worker is gone: the send fails quietly.
  EXPECT_EQ(ok_text(call(*app, "play_click_sound", R"({"index":3})")), "null");
}

TEST_F(Dispatcher, ReminderTimeAcceptance) {
  auto app = start_program();
  struct Case {
    const char* time;
    bool accepted;
  };
  // The accepted cases show the rule: five characters, exactly one colon anywhere, and ASCII
  // digits everywhere else. The digits are not read as a clock, so 99:99 passes. An empty string,
  // four or six characters, a second colon, no colon, a dash or non-ASCII bytes are refused.
  const Case cases[] = {
      {"07:30", true},        {"99:99", true},
      {"1:234", true},        {"0730:", true},
      {":1234", true},        {"", false},
      {"7:30", false},        {"07:300", false},
      {"07-30", false},       {"07::3", false},
      {"12::4", false},       {"07:30:00", false},
      {"12345", false},       {"\xef\xbc\x90\xef\xbc\x97:\xef\xbc\x93\xef\xbc\x90", false},
      {"\xc2\xb2:12", false},  // five bytes, but not five of the eleven characters
  };
  // Tracks the last accepted value, since a refused one must leave both the answer and the file at
  // it.
  std::string stored = "21:00";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    // Taken before each call so that a refused time can be shown to leave the file byte for byte.
    const auto before = file_text(reminder_file());
    host::json::object args{{"time", c.time}};
    // A refusal is silent: every call answers null whether or not the time was kept.
    EXPECT_EQ(ok_text(call(*app, "set_reminder_time", host::json::serialize(args))), "null");
    if (c.accepted) stored = c.time;
    EXPECT_EQ(ok_text(call(*app, "get_reminder_settings")),
              std::string(R"({"enabled":true,"time":")") + stored + "\"}");
    if (c.accepted) {
      EXPECT_EQ(file_text(reminder_file()), "{\"enabled\":true,\"time\":\"" + stored + "\"}");
    } else {
      EXPECT_EQ(file_text(reminder_file()), before);
    }
  }
}

TEST_F(Dispatcher, DockSwitchAppliesThePolicyAtOnceAndSaves) {
  auto app = start_program();
  // The activation policy is read through on_main.
  EXPECT_EQ(app->on_main([&] { return app->backend().activation_regular(); }), true);
  // The new policy is in force by the time the call answers, and it is saved as well.
  EXPECT_EQ(ok_text(call(*app, "set_dock_enabled", R"({"enabled":false})")), "null");
  EXPECT_EQ(app->on_main([&] { return app->backend().activation_regular(); }), false);
  EXPECT_EQ(file_text(dock_file()), R"({"enabled":false})");
  EXPECT_EQ(ok_text(call(*app, "get_dock_enabled")), "false");
}

TEST_F(Dispatcher, LoginSwitchSavesAndAppliesEveryTime) {
  auto app = start_program();
  ASSERT_TRUE(fs::exists(home.autostart_entry()));  // the first run put it there
  EXPECT_EQ(ok_text(call(*app, "set_autostart_enabled", R"({"enabled":false})")), "null");
  EXPECT_FALSE(fs::exists(home.autostart_entry()));
  EXPECT_EQ(file_text(autostart_file()), R"({"enabled":false})");
  EXPECT_EQ(ok_text(call(*app, "get_autostart_enabled")), "false");
  // Enabling twice shows that the entry is written on every call and not only when the saved value
  // changes, because the settings file still says enabled after the user removes the entry.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(ok_text(call(*app, "set_autostart_enabled", R"({"enabled":true})")), "null");
    EXPECT_TRUE(fs::exists(home.autostart_entry()));
    fs::remove(home.autostart_entry());  // the user takes it away; the next call puts it back
  }
  EXPECT_EQ(file_text(autostart_file()), R"({"enabled":true})");
}

TEST_F(Dispatcher, WithoutAConfigurationDirectoryValuesChangeButNothingIsWritten) {
  // Both variables are unset before start so that the program finds no configuration directory.
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  auto app = start_program();
  EXPECT_EQ(ok_text(call(*app, "set_reminder_enabled", R"({"enabled":false})")), "null");
  EXPECT_EQ(ok_text(call(*app, "set_reminder_time", R"({"time":"06:15"})")), "null");
  EXPECT_EQ(ok_text(call(*app, "set_dock_enabled", R"({"enabled":false})")), "null");
  EXPECT_EQ(ok_text(call(*app, "set_autostart_enabled", R"({"enabled":false})")), "null");
  // The values still change in memory for the rest of this run.
  EXPECT_EQ(ok_text(call(*app, "get_reminder_settings")), R"({"enabled":false,"time":"06:15"})");
  EXPECT_EQ(ok_text(call(*app, "get_dock_enabled")), "false");
  EXPECT_EQ(ok_text(call(*app, "get_autostart_enabled")), "false");
  // Nothing was written under the temporary home, not even an autostart entry.
  EXPECT_TRUE(fs::is_empty(home.root() / "home"));
  EXPECT_FALSE(fs::exists(home.config_home()));
}

TEST_F(Dispatcher, ClickAudioServesTheFirstSound) {
  // This folder does not exist yet, so the first start has no click file to read.
  const fs::path resources = home.root() / "Resources";
  {
    auto app = start_program({.resource_dir = resources});
    const std::string error = error_text(call(*app, "get_click_audio"));
    // rfind at position 0 checks that the error begins with the full path, followed by the
    // system's message.
    EXPECT_EQ(
        error.rfind("failed to read " + (resources / "resources/click-0.wav").string() + ": ", 0),
        0u)
        << error;
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
  }
  // Six bytes including a zero and 0xff, which can only come back whole if the file is read as raw
  // bytes.
  write_text(resources / "resources/click-0.wav", std::string("RIFF\0\xff", 6));
  auto app = start_program({.resource_dir = resources});
  // The answer is a JSON array of the byte values in file order.
  EXPECT_EQ(ok_text(call(*app, "get_click_audio")), "[82,73,70,70,0,255]");
}

TEST_F(Dispatcher, IconRefreshAnswersFromTheWorkerPool) {
  // A program that is not installed has nothing to refresh.
  auto app = start_program();
  EXPECT_EQ(ok_text(call(*app, "refresh_icon_registration")), "null");
}

}  // namespace
