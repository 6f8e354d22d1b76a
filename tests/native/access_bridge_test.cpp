/*
 * Runs the whole program on a headless backend and sends requests through the same bridge a page
 * uses. It checks that the access check sits in front of every plugin. A refused key leaves the
 * window untouched, and an admitted key reaches its plugin or fails as not found. Own commands
 * pass from any local window, and the home scope keeps text file writes inside home.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "main/program.h"
#include "temp_home.h"
#include "test_app.h"

using testing_support::RunningApp;

namespace {

// Builds the real program around the test's backend, so the access list and plugins are the ones
// the program ships with.
std::unique_ptr<host::App> make_program(std::unique_ptr<host::HeadlessBackend> backend) {
  return zizo::build_program({.backend = std::move(backend)});
}

TEST(AccessBridge, RefusedKeyRunsNothingAndAllowedKeyReachesItsPlugin) {
  RunningApp app(make_program);
  // Reads the main window's position on the main thread, before and after the refused move.
  auto where = [&] {
    return app.on_main([&] { return app.handle().get_window("main").outer_position(); });
  };
  const auto before = where();
  ASSERT_TRUE(before);
  // set_position is in the catalogue but never granted; the positions compared below show the
  // window did not move.
  EXPECT_EQ(app.call("main", app.request("plugin:window|set_position",
                                         R"({"value":{"Physical":{"x":5,"y":5}}})")),
            R"({"error":"Command plugin:window|set_position not allowed by ACL"})");
  const auto after = where();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->x, before->x);
  EXPECT_EQ(after->y, before->y);
  EXPECT_EQ(app.call("main", app.request("plugin:app|version")), R"({"ok":"0.7.4"})");
  // Admitted, but no registered module takes it.
  EXPECT_EQ(app.call("main", app.request("plugin:image|rgba")),
            R"({"error":"Command rgba not found"})");
  EXPECT_EQ(app.call("main", app.request("plugin:nothing|here")),
            R"({"error":"Command plugin:nothing|here not allowed by ACL"})");
}

TEST(AccessBridge, WindowLabelDecidesForPluginsButNotForOwnCommands) {
  RunningApp app(make_program);
  // Hidden windows, one with a label the list grants (settings) and two with labels it does not
  // (Main, main2).
  for (const char* label : {"settings", "Main", "main2"}) {
    auto made = app.on_main([&] {
      host::WindowConfig config;
      config.label = label;
      config.visible = false;
      return app.handle().create_window(config).has_value();
    });
    ASSERT_TRUE(made) << label;
  }
  EXPECT_EQ(app.call("settings", app.request("plugin:app|version")), R"({"ok":"0.7.4"})");
  for (const char* label : {"Main", "main2"}) {
    EXPECT_EQ(app.call(label, app.request("plugin:app|version")),
              R"({"error":"Command plugin:app|version not allowed by ACL"})")
        << label;
    // The program's own commands reach the dispatcher from any window of our page.
    EXPECT_NE(app.call(label, app.request("get_db_url")).find("\"ok\""), std::string::npos)
        << label;
  }
  // With a web address as the call's third argument, the same own command that passed above is
  // refused.
  EXPECT_EQ(app.call("main", app.request("get_db_url"), "http://127.0.0.1:9/"),
            R"({"error":"Command get_db_url not allowed by ACL"})");
}

// The write's grant hands the home scope to the file plug-in, which keeps the write below home.
TEST(AccessBridge, TextFileWriteWorksUnderTheHomeScopeFromBothWindows) {
  namespace fs = std::filesystem;
  // A temporary home with a folder beside it, and a link inside home that points to that folder.
  testing_support::TempHome home;
  fs::create_directories(home.root() / "outside");
  fs::create_symlink(home.root() / "outside", home.home() / "out-link");
  RunningApp app(make_program);
  ASSERT_TRUE(app.on_main([&] {
    host::WindowConfig config;
    config.label = "settings";
    config.visible = false;
    return app.handle().create_window(config).has_value();
  }));
  auto write = [&](const std::string& label, const fs::path& path) {
    return app.call(label, app.request("plugin:fs|write_text_file",
                                       R"({"path":")" + path.string() + R"(","data":"x"})"));
  };
  EXPECT_EQ(write("main", home.home() / "a.csv"), R"({"ok":null})");
  EXPECT_EQ(write("settings", home.home() / "b.csv"), R"({"ok":null})");
  EXPECT_TRUE(fs::exists(home.home() / "a.csv") && fs::exists(home.home() / "b.csv"));
  // Three ways out of home: a .. step, a step through the link, and a path beside home. The
  // plug-in's path check must refuse each one, even though the grant admitted the call.
  for (const fs::path& escape : {home.home() / ".." / "outside" / "c.csv",
                                 home.home() / "out-link" / "d.csv", home.root() / "e.csv"}) {
    EXPECT_TRUE(write("main", escape).starts_with(R"({"error":"forbidden path: )")) << escape;
  }
  // Nothing landed outside home, even through the link.
  EXPECT_TRUE(fs::is_empty(home.root() / "outside"));
  EXPECT_FALSE(fs::exists(home.root() / "e.csv"));
}

}  // namespace
