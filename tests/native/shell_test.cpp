/*
 * Runs the whole program on a headless backend through RunningApp and checks what the user meets
 * of it: where the main window starts, the tray and global shortcut that toggle it, the sound and
 * quit items, the saving of moves, the application menu and the reopen event. Each program comes
 * from a factory built by program_on, which sets the monitors before build_program so start-up
 * placement sees them. Window, tray and backend state is read and changed only inside app.on_main,
 * while page requests go through app.call. Most tests open a TempHome first, so the files they
 * plant or read live in a fresh directory.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "host/app/app_menu.h"
#include "main/program.h"
#include "shell/run_events.h"
#include "shell/shortcut.h"
#include "sound/sound_state.h"
#include "temp_dir.h"
#include "temp_home.h"
#include "test_app.h"

namespace {

using testing_support::RunningApp;
using testing_support::TempHome;

// The monitors are captured by value, so the returned factory can still run after the caller's
// list is gone.
auto program_on(std::vector<host::Monitor> monitors) {
  return [monitors](std::unique_ptr<host::HeadlessBackend> backend) {
    backend->set_monitors(monitors);
    return zizo::build_program({.backend = std::move(backend)});
  };
}

struct MainWindow {
  host::PhysicalPosition position;
  bool visible = false;
  bool focused = false;
};

// Takes the window named main and its outer position as present, and reads them inside on_main
// like every other backend access here.
MainWindow main_window(RunningApp& app) {
  return app.on_main([&] {
    auto* w = app.backend().window("main");
    return MainWindow{*w->outer_position(), w->is_visible(), w->focused()};
  });
}

TEST(Placement, StartPlacesAndShowsTheMainWindowWithoutFocus) {
  struct Case {
    std::string name;
    std::vector<host::Monitor> monitors;
    std::optional<std::string> saved;
    host::PhysicalPosition want;
  };
  const host::Monitor hd{"hd", {0, 0}, {1920, 1080}, 1.0};
  const host::Monitor left{"left", {-1920, 0}, {1920, 1080}, 1.0};
  // At scale 1 the first-run place is 390 pixels in from the primary's right edge and 410 up from
  // its bottom: 1920 - 390 = 1530 and 1080 - 410 = 670, and for a primary at x 1024 that is 1280
  // by 800, 1024 + 1280 - 390 = 1914 and 800 - 410 = 390. A display too small for that puts the
  // window at the primary's own top-left corner, and the primary is the first monitor listed.
  const Case cases[] = {
      {"first run", {hd}, std::nullopt, {1530, 670}},
      {"scale 2", {{"retina", {0, 0}, {2880, 1800}, 2.0}}, std::nullopt, {2140, 1080}},
      {"saved on a display left of the primary",
       {hd, left},
       R"({"x":-1200,"y":300})",
       {-1200, 300}},
      {"saved on the left and top edges", {hd}, R"({"x":0,"y":0})", {0, 0}},
      {"saved on the right bound", {hd}, R"({"x":1920,"y":300})", {1530, 670}},
      {"saved on the bottom bound", {hd}, R"({"x":30,"y":1080})", {1530, 670}},
      {"display unplugged", {hd}, R"({"x":-1200,"y":300})", {1530, 670}},
      {"unreadable file", {hd}, R"({"x":10,"y":20,})", {1530, 670}},
      {"tiny display", {{"tiny", {0, 0}, {300, 200}, 1.0}}, std::nullopt, {0, 0}},
      // On X the primary monitor stands wherever the user put it: its own corner counts.
      {"primary right of another",
       {{"primary", {1024, 0}, {1280, 800}, 1.0}, {"left", {0, 0}, {1024, 768}, 1.0}},
       std::nullopt,
       {1914, 390}},
      {"primary below another",
       {{"primary", {0, 1080}, {1920, 1080}, 1.0}, {"top", {0, 0}, {1920, 1080}, 1.0}},
       std::nullopt,
       {1530, 1750}},
      {"tiny primary right of another",
       {{"tiny", {1920, 0}, {300, 200}, 1.0}, hd},
       std::nullopt,
       {1920, 0}},
      {"saved on the primary right of another",
       {{"primary", {1024, 0}, {1280, 800}, 1.0}, {"left", {0, 0}, {1024, 768}, 1.0}},
       R"({"x":1100,"y":50})",
       {1100, 50}},
      {"saved where only the other monitor is",
       {{"primary", {1024, 0}, {1280, 800}, 1.0}, {"left", {0, 0}, {1024, 768}, 1.0}},
       R"({"x":10,"y":700})",
       {10, 700}},
      {"saved below the smaller monitor",
       {{"primary", {1024, 0}, {1280, 800}, 1.0}, {"left", {0, 0}, {1024, 768}, 1.0}},
       R"({"x":10,"y":780})",
       {1914, 390}},
  };
  // A saved place is kept only inside some monitor, with the right and bottom edges excluded: x
  // 1920 on a display 1920 wide falls back. The point 10, 780 is below the 768-high left monitor
  // and left of the primary, so it also falls back and gets 1914, 390.
  for (const Case& c : cases) {
    TempHome home;
    // The saved file goes in before the program is built, since start-up reads it; the unreadable
    // case ends its object with a comma.
    if (c.saved) {
      std::filesystem::create_directories(home.app_config());
      std::ofstream(home.app_config() / "window-state.json") << *c.saved;
    }
    RunningApp app(program_on(c.monitors));
    const MainWindow w = main_window(app);
    EXPECT_EQ(w.position, c.want) << c.name;
    EXPECT_TRUE(w.visible) << c.name;
    EXPECT_FALSE(w.focused) << c.name;
  }
}

// Reaching the check with the 1530, 670 default shows that start-up gave up on the link's target
// instead of taking it as the saved file.
TEST(Placement, ASavedPlaceThatIsNoFileTakesTheDefaultPlace) {
  // An endless device behind the name must be neither read nor waited on.
  TempHome home;
  std::filesystem::create_directories(home.app_config());
  std::filesystem::create_symlink("/dev/zero", home.app_config() / "window-state.json");
  RunningApp app(program_on({{"hd", {0, 0}, {1920, 1080}, 1.0}}));
  EXPECT_EQ(main_window(app).position, (host::PhysicalPosition{1530, 670}));
}

// The fallback text equals no expected accelerator, so a missing toggle item fails the comparison
// instead of passing as empty. Callers run it inside on_main because it reads the tray.
std::string toggle_accelerator(RunningApp& app) {
  for (const auto& item : app.backend().tray()->spec().menu)
    if (item.id == "toggle") return item.accelerator;
  return "no toggle item";
}

TEST(TrayAndShortcut, ToggleTheMainWindow) {
  TempHome home;
  RunningApp app(program_on({{"hd", {0, 0}, {1920, 1080}, 1.0}}));
  auto visible = [&] { return main_window(app).visible; };
  ASSERT_TRUE(visible());
  EXPECT_TRUE(zizo::toggle_shortcut_registered(app.handle()));
  EXPECT_EQ(app.on_main([&] { return toggle_accelerator(app); }), "alt+space");
  app.on_main([&] { app.backend().tray()->click(1); });  // press, then release: one toggle
  EXPECT_FALSE(visible());
  app.on_main([&] { app.backend().tray()->click(3); });  // the right button opens the menu only
  EXPECT_FALSE(visible());
  app.on_main([&] { app.backend().tray()->click(1); });
  EXPECT_TRUE(visible());
  // A toggle that shows the window also focuses it, unlike start-up.
  EXPECT_TRUE(main_window(app).focused);
  app.on_main([&] { app.backend().tray()->activate("toggle"); });
  EXPECT_FALSE(visible());
  app.on_main([&] { app.backend().press_shortcut("alt+space", host::ShortcutState::kPressed); });
  EXPECT_TRUE(visible());
  // Only a press toggles: the release leaves the window as the press made it.
  app.on_main([&] { app.backend().press_shortcut("alt+space", host::ShortcutState::kReleased); });
  EXPECT_TRUE(visible());
  app.on_main([&] { app.backend().press_shortcut("alt+space", host::ShortcutState::kPressed); });
  EXPECT_FALSE(visible());
}

TEST(TrayAndShortcut, ATakenShortcutLeavesTheRestOfTheProgramRunning) {
  TempHome home;
  // Capture starts before the build because registration, and so its error line, happens while the
  // program is built.
  testing::internal::CaptureStderr();
  RunningApp app([](std::unique_ptr<host::HeadlessBackend> backend) {
    backend->set_monitors({{"hd", {0, 0}, {1920, 1080}, 1.0}});
    backend->fail_shortcuts("the key is grabbed by another client");
    return zizo::build_program({.backend = std::move(backend)});
  });
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string line =
      "failed to register shortcut alt+space: the key is grabbed by another client\n";
  ASSERT_NE(err.find(line), std::string::npos) << err;
  // find and rfind land on one offset only when the line occurs exactly once.
  EXPECT_EQ(err.find(line), err.rfind(line)) << "said more than once: " << err;
  EXPECT_FALSE(zizo::toggle_shortcut_registered(app.handle()));
  // The steps after the shortcut ran: reminder and login item are in place.
  EXPECT_NE(app.call("main", app.request("get_reminder_settings", "{}")).find(R"("time":"21:00")"),
            std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(home.app_config() / "autostart-settings.json"));
  EXPECT_TRUE(main_window(app).visible);
  app.on_main([&] { app.backend().tray()->activate("toggle"); });
  EXPECT_FALSE(main_window(app).visible);
  app.on_main([&] { app.backend().tray()->activate("toggle"); });
  EXPECT_TRUE(main_window(app).visible);
  // The tray names no keys that do nothing.
  EXPECT_EQ(app.on_main([&] { return toggle_accelerator(app); }), "");
}

TEST(TrayAndShortcut, TheTrayAndThePageOfferTheKeysThatReallyToggle) {
  struct Case {
    const char* name;
    const char* key;    // what the desktop lets trigger it; nullptr: alt+space itself
    const char* limit;  // the desktop's words for a shortcut without keys
    const char* fail;   // the registration refused
    const char* tray;   // the keys beside "Show/Hide"
    const char* page;   // the answer of get_toggle_shortcut
    const char* line;   // the shortcut's line on standard error; nullptr: none
  } cases[] = {
      {"free", nullptr, "", nullptr, "alt+space", R"({"ok":"alt+space"})", nullptr},
      {"the user's own", "ctrl+alt+j", "", nullptr, "ctrl+alt+j", R"({"ok":"ctrl+alt+j"})",
       nullptr},
      {"none yet", "", "set one in the settings", nullptr, "", R"({"ok":null})",
       "failed to register shortcut alt+space: set one in the settings\n"},
      {"taken", nullptr, "", "held by another", "", R"({"ok":null})",
       "failed to register shortcut alt+space: held by another\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    testing::internal::CaptureStderr();
    RunningApp app([&c](std::unique_ptr<host::HeadlessBackend> backend) {
      backend->set_monitors({{"hd", {0, 0}, {1920, 1080}, 1.0}});
      // set_shortcut_key makes the desktop bind other keys to alt+space. The empty key of the
      // none-yet case turns into a failed registration whose reason is the limit words.
      if (c.key) backend->set_shortcut_key("alt+space", c.key, c.limit);
      if (c.fail) backend->fail_shortcuts(c.fail);
      return zizo::build_program({.backend = std::move(backend)});
    });
    const std::string err = testing::internal::GetCapturedStderr();
    // Tray and page name the keys that really fire, such as the user's ctrl+alt+j, and show empty
    // text and null when nothing fires.
    EXPECT_EQ(app.on_main([&] { return toggle_accelerator(app); }), c.tray);
    EXPECT_EQ(app.call("main", app.request("get_toggle_shortcut", "{}")), c.page);
    if (c.line) {
      EXPECT_NE(err.find(c.line), std::string::npos) << err;
    } else {
      EXPECT_EQ(err.find("failed to register shortcut"), std::string::npos) << err;
    }
    // The description is checked wherever registration was not refused, the none-yet case
    // included.
    if (!c.fail) {
      EXPECT_EQ(app.on_main([&] { return app.backend().shortcut_description("alt+space"); }),
                "Show/Hide");
    }
  }
}

TEST(TrayAndShortcut, SoundItemFlipsTheFlagAndTellsThePages) {
  TempHome home;
  RunningApp app(program_on({{"hd", {0, 0}, {1920, 1080}, 1.0}}));
  auto& tray = *app.on_main([&] { return app.backend().tray(); });
  EXPECT_EQ(app.on_main([&] { return tray.checked("sound"); }), true);
  // Listening answers with id 1, which each sound-toggled event then carries.
  EXPECT_EQ(app.call("main", app.request("plugin:event|listen", R"({"event":"sound-toggled"})")),
            R"({"ok":1})");
  // Starting from true, the two activations flip the flag to false and back, and each time the
  // tray check, the program's SoundState and the last message to the page agree.
  for (bool expected : {false, true}) {
    app.on_main([&] { tray.activate("sound"); });
    EXPECT_EQ(app.on_main([&] { return tray.checked("sound"); }), expected);
    EXPECT_EQ(app.handle().state<zizo::SoundState>().get(), expected);
    const std::string last =
        app.on_main([&] { return app.backend().window("main")->delivered().back(); });
    EXPECT_EQ(last, std::string(R"({"kind":"event","event":"sound-toggled","id":1,"payload":)") +
                        (expected ? "true" : "false") + "}");
  }
  // An unknown item id leaves the flag at the true the loop ended on.
  app.on_main([&] { tray.activate("nothing"); });
  EXPECT_EQ(app.handle().state<zizo::SoundState>().get(), true);
}

TEST(TrayAndShortcut, QuitEndsTheRunWithZero) {
  TempHome home;
  RunningApp app(program_on({{"hd", {0, 0}, {1920, 1080}, 1.0}}));
  std::vector<std::string> events;
  // The handler is set before quit is activated, so it records both events; value_or(-1) keeps a
  // missing exit code from reading as 0.
  app.on_main([&] {
    app.on_event = [&](host::RunEvent& e) {
      if (e.kind == host::RunEventKind::kExitRequested)
        events.push_back("exit requested " + std::to_string(e.exit_code.value_or(-1)));
      if (e.kind == host::RunEventKind::kExit) events.push_back("exit");
    };
  });
  app.on_main([&] { app.backend().tray()->activate("quit"); });
  EXPECT_EQ(app.wait_exit(), 0);
  EXPECT_EQ(events, (std::vector<std::string>{"exit requested 0", "exit"}));
}

// A user close only hides the window, and the move is saved away from the main thread, so the test
// polls for the file up to 50 times at 50 ms each.
TEST(MainWindowEvents, CloseRequestHidesAndMovesAreSaved) {
  TempHome home;
  RunningApp app(program_on({{"hd", {0, 0}, {1920, 1080}, 1.0}}));
  app.on_main([&] { app.backend().window("main")->user_close(); });
  EXPECT_FALSE(main_window(app).visible);
  ASSERT_NE(app.on_main([&] { return app.backend().window("main"); }), nullptr);  // not destroyed
  app.on_main([&] { app.backend().window("main")->user_move({-12, 845}); });
  const auto file = home.app_config() / "window-state.json";
  for (int i = 0; i < 50 && !std::filesystem::exists(file); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), R"({"x":-12,"y":845})");
}

TEST(MainWindowEvents, AMoveWhoseSaveFailsMidwayKeepsTheSavedPlace) {
  TempHome home;
  std::filesystem::create_directories(home.app_config());
  const auto file = home.app_config() / "window-state.json";
  std::ofstream(file) << R"({"x":300,"y":200})";
  RunningApp app(program_on({{"hd", {0, 0}, {1920, 1080}, 1.0}}));
  // A file-size limit makes the write fail after a few bytes, as a full disk would.
  struct rlimit saved;
  ::getrlimit(RLIMIT_FSIZE, &saved);
  // Going past the size limit raises SIGXFSZ, which ends the process by default; while the signal
  // is ignored, the write simply fails.
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit tiny = saved;
  // The limit holds for the whole process, the saving worker included, and 4 bytes cannot take the
  // 17 of {"x":500,"y":300}. It is lowered only after the build, so start-up writes are
  // unaffected.
  tiny.rlim_cur = 4;
  ::setrlimit(RLIMIT_FSIZE, &tiny);
  app.on_main([&] { app.backend().window("main")->user_move({500, 300}); });
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // past the worker's wait
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);
  // The old place must still be there, which shows the failed save did not cut the file short.
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), R"({"x":300,"y":200})");
  for (const auto& entry : std::filesystem::directory_iterator(home.app_config()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".window-state"))
        << entry.path();  // no temporary left beside it
}

TEST(MainWindowEvents, AMoveLeavesAPipeInThePlaceOfItsFileAlone) {
  // A link to a pipe that someone reads: the place is not written into it.
  TempHome home;
  const auto pipe = home.root() / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // O_NONBLOCK lets a read-only open of a FIFO return at once with no writer, where a blocking
  // open would wait for one.
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::filesystem::create_directories(home.app_config());
  std::filesystem::create_symlink(pipe, home.app_config() / "window-state.json");
  RunningApp app(program_on({{"hd", {0, 0}, {1920, 1080}, 1.0}}));
  app.on_main([&] { app.backend().window("main")->user_move({-12, 845}); });
  app.on_main([&] { app.backend().window("main")->user_move({40, 60}); });
  // The save replaces the file whole and leaves a pipe at the link's end alone without opening
  // it, so nothing comes that a later look could wait for: this waits past the worker's wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  char byte;
  // With no writer holding the pipe, read gives 0. Had data been written it would give 1, and a
  // writer still holding it with nothing sent would give -1 with EAGAIN.
  EXPECT_EQ(::read(reader, &byte, 1), 0);  // no writer ever came: end of file, no data
  EXPECT_TRUE(std::filesystem::is_fifo(pipe));
  ::close(reader);
}

}  // namespace

namespace {

TEST(AppMenu, StandardMenuIsInstalledWhenTheApplicationIsBuilt) {
  RunningApp app(program_on({{"hd", {0, 0}, {1920, 1080}, 1.0}}));
  const auto menu = app.on_main([&] { return app.backend().app_menu(); });
  std::vector<std::string> titles;
  for (const auto& sub : menu) titles.push_back(sub.text);
  EXPECT_EQ(titles, (std::vector<std::string>{"Quelto Zizo Rerired", "File", "Edit", "View",
                                              "Window", "Help"}));
  std::vector<std::string> first;
  for (const auto& item : menu[0].items) first.push_back(item.text);
  EXPECT_EQ(first, (std::vector<std::string>{"About Quelto Zizo Rerired", "", "Services", "",
                                             "Hide Quelto Zizo Rerired", "Hide Others", "",
                                             "Quit Quelto Zizo Rerired"}));
  // menu_label_text turns a stored item text into its shown label before the comparison.
  EXPECT_EQ(host::menu_label_text(menu[2].items[6].text), "Select All");
  EXPECT_EQ(host::menu_label_text(menu[1].items[0].text), "Close Window");
  EXPECT_TRUE(menu[5].items.empty());
  // An empty running name leaves the bare verbs.
  EXPECT_EQ(host::standard_app_menu("P", "")[0].items[7].text, "Quit");
}

// The reopen event goes straight to handle_run_event after the window was hidden, and it must both
// show and focus the window.
TEST(RunEvents, ReopenShowsAndFocusesTheMainWindow) {
  RunningApp app(program_on({{"hd", {0, 0}, {1920, 1080}, 1.0}}));
  app.on_main([&] { app.backend().window("main")->hide(); });
  app.on_main([&] {
    host::RunEvent e;
    e.kind = host::RunEventKind::kReopen;
    zizo::handle_run_event(app.handle(), e);
  });
  const MainWindow w = main_window(app);
  EXPECT_TRUE(w.visible);
  EXPECT_TRUE(w.focused);
}

}  // namespace
