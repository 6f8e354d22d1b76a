/*
 * Tests the open_settings_window command on the whole program. It covers where the new window is
 * placed beside the main window, its definition and icon, reuse of an open window, a fresh window
 * after a close, and failure answers. The position is read back from the logical x and y the
 * window was created with, so settings_position gives nothing when the window was made without a
 * position. Each placement case starts a fresh program on one 3840×2160 monitor at the case's
 * scale, and moves the main window in physical pixels.
 */
#include <gtest/gtest.h>

#include "manifest/default_window_icon.h"
#include "program_harness.h"
#include "shell/dispatcher.h"

namespace {

using namespace testing_support;

struct Placement {
  double scale;
  host::PhysicalPosition main;  // physical
  double x, y;                  // expected logical position of the settings window
};

// Runs on the main thread. It gives nothing when there is no settings window or its config lacks x
// or y.
std::optional<std::pair<double, double>> settings_position(RunningApp& app) {
  return app.on_main([&]() -> std::optional<std::pair<double, double>> {
    auto* w = app.backend().window("settings");
    if (!w || !w->spec().config.x || !w->spec().config.y) return std::nullopt;
    return std::pair{*w->spec().config.x, *w->spec().config.y};
  });
}

TEST(SettingsWindow, PlacedBesideTheMainWindow) {
  TempHome home;
  // Traced from the cases: the left x is the main window's logical x minus 360, the settings width
  // of 340 plus 20. So 800 gives 440, and 360 gives 0. Below 0 it switches to the main x plus 360,
  // e.g. 100 gives 460. At scale 2 the physical 400 becomes logical 200, which gives 560. y is the
  // logical main y with negatives raised to 0, e.g. −40 / 2 gives 0.
  const Placement cases[] = {
      {1, {800, 200}, 440, 200},  // left, 20 apart
      {1, {100, 200}, 460, 200},  // no room on the left: 10 right of the main window
      {1, {360, 200}, 0, 200},    // exactly at 0 still goes left
      {2, {2000, 900}, 640, 450}, {2, {1600, -40}, 440, 0},       // never above 0
      {2, {400, -20}, 560, 0},    {1, {-1500, 300}, -1140, 300},  // a display left of the primary
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.scale) + " " + std::to_string(c.main.x) + "," +
                 std::to_string(c.main.y));
    auto app = start_program({.monitor = host::Monitor{"m", {0, 0}, {3840, 2160}, c.scale}});
    // user_move takes physical pixels, as a user's drag would report them.
    app->on_main([&] { app->backend().window("main")->user_move(c.main); });
    ASSERT_EQ(ok_text(call(*app, "open_settings_window")), "null");
    auto position = settings_position(*app);
    ASSERT_TRUE(position);
    EXPECT_DOUBLE_EQ(position->first, c.x);
    EXPECT_DOUBLE_EQ(position->second, c.y);
  }
}

TEST(SettingsWindow, DefinitionAndAHiddenMainWindow) {
  TempHome home;
  auto app = start_program();
  app->on_main([&] {
    auto* main = app->backend().window("main");
    main->user_move({800, 200});
    main->hide();
  });
  ASSERT_EQ(ok_text(call(*app, "open_settings_window")), "null");
  // A hidden main window still sets the placement: 800 gives 440, as in the first placement case.
  EXPECT_EQ(settings_position(*app), (std::pair<double, double>{440, 200}));
  app->on_main([&] {
    auto* w = app->backend().window("settings");
    const host::WindowConfig& c = w->spec().config;
    EXPECT_EQ(c.title, "Quelto Zizo Rerired Settings");
    EXPECT_EQ(c.url, "index.html");
    EXPECT_EQ(c.width, 340);
    EXPECT_EQ(c.height, 300);
    EXPECT_EQ(c.min_width, 320);
    EXPECT_EQ(c.min_height, 180);
    EXPECT_TRUE(c.resizable && c.decorations && c.visible && !c.transparent);
    EXPECT_TRUE(w->is_visible());
    EXPECT_EQ(w->spec().page_url, "zizo://localhost/index.html");
    // Both windows carry the program's default icon, so a task switcher shows it.
    for (auto* window : {w, app->backend().window("main")}) {
      const auto& icon = window->spec().icon;
      ASSERT_TRUE(icon) << window->label();
      EXPECT_EQ(icon->width, zizo::kDefaultWindowIconSize);
      // Comparing data pointers shows both windows use the one shared pixel buffer.
      EXPECT_EQ(icon->rgba.data(), zizo::default_window_icon_rgba().data());
    }
  });
  // Its page may call the program's commands too.
  EXPECT_EQ(ok_text(call(*app, "get_dock_enabled", "{}", "settings")), "true");
}

TEST(SettingsWindow, ASecondOpenBringsTheSameWindowForward) {
  TempHome home;
  auto app = start_program();
  ASSERT_EQ(ok_text(call(*app, "open_settings_window")), "null");
  app->on_main([&] {
    auto* w = app->backend().window("settings");
    w->user_move({5, 6});
    w->hide();
  });
  // The second open finds the existing hidden window. It must not make another window or move the
  // one the user placed at 5,6.
  ASSERT_EQ(ok_text(call(*app, "open_settings_window")), "null");
  app->on_main([&] {
    auto windows = app->backend().windows();
    EXPECT_EQ(std::count_if(windows.begin(), windows.end(),
                            [](auto* w) { return w->label() == "settings"; }),
              1);
    auto* w = app->backend().window("settings");
    EXPECT_TRUE(w->is_visible());
    EXPECT_TRUE(w->focused());
    EXPECT_EQ(w->outer_position(), (host::PhysicalPosition{5, 6}));
  });
}

TEST(SettingsWindow, ClosedWindowIsMadeAnewAndPlacedAgain) {
  TempHome home;
  auto app = start_program();
  app->on_main([&] { app->backend().window("main")->user_move({800, 200}); });
  ASSERT_EQ(ok_text(call(*app, "open_settings_window")), "null");
  app->on_main([&] {
    // A closed window is gone from the backend, so the next open makes a new one.
    app->backend().window("settings")->user_close();
    EXPECT_EQ(app->backend().window("settings"), nullptr);
    app->backend().window("main")->user_move({900, 100});
  });
  ASSERT_EQ(ok_text(call(*app, "open_settings_window")), "null");
  // The new window is placed from the main window's new spot: 900 − 360 gives 540, and y is 100.
  EXPECT_EQ(settings_position(*app), (std::pair<double, double>{540, 100}));
}

TEST(SettingsWindow, CreationFailureIsTheAnswerAndNoMainWindowMeansNoPosition) {
  TempHome home;
  auto app = start_program();
  // Only the next window creation fails, and its message becomes the command's error answer.
  app->on_main([&] { app->backend().fail_next_window("cannot open a window here"); });
  EXPECT_EQ(error_text(call(*app, "open_settings_window")), "cannot open a window here");
  EXPECT_EQ(app->on_main([&] { return app->backend().window("settings"); }), nullptr);

  // With the main window closed, the command is dispatched directly in a main-thread task. The
  // promise carries the responder's answer back to the test thread.
  app->on_main([&] { app->handle().get_window("main").close(); });
  std::promise<std::string> answer;
  app->on_main([&] {
    host::Invocation invocation;
    invocation.cmd = "open_settings_window";
    host::AppHandle handle = app->handle();
    host::Responder reply([&answer](host::CallResult r) {
      answer.set_value(r ? host::json::serialize(*r) : "error: " + r.error());
    });
    EXPECT_TRUE(zizo::dispatch_command(handle, invocation, reply));
  });
  EXPECT_EQ(answer.get_future().get(), "null");
  EXPECT_TRUE(app->on_main([&] { return app->backend().window("settings") != nullptr; }));
  // The window is still made and the call succeeds, while it has no x or y because nothing was
  // placed.
  EXPECT_FALSE(settings_position(*app));
}

}  // namespace
