/*
 * Tests start-up handling of preference files and login start. Each test prepares files under the
 * temporary home before start_program, then checks the files, the autostart desktop entry and the
 * command answers. A first run is recognised only when no login-start file exists. In that case
 * the program writes that file alone and creates the autostart entry. An unreadable file or a
 * folder in its place is no first run: login start stays on, and the file is left as found. Stored
 * choices are applied without rewriting their files. Temporaries of dead writers are cleaned up,
 * FIFOs and device links are left alone, and Exec arguments are quoted.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/plugins/autostart/autostart_plugin.h"
#include "program_harness.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

class StartUp : public ::testing::Test {
 protected:
  // Builds a path inside the app config folder of this test's home.
  fs::path file(const char* name) const { return home.app_config() / name; }
  TempHome home;
};

TEST_F(StartUp, FirstRunSwitchesLoginStartOnAndWritesOnlyItsFile) {
  auto app = start_program();
  EXPECT_EQ(file_text(file("autostart-settings.json")), R"({"enabled":true})");
  EXPECT_FALSE(fs::exists(file("reminder-settings.json")));
  EXPECT_FALSE(fs::exists(file("dock-settings.json")));
  auto entry = file_text(home.autostart_entry());
  ASSERT_TRUE(entry);
  // The program itself, without arguments.
  const std::string exec =
      "\nExec=" + host::desktop_exec_argument(fs::read_symlink("/proc/self/exe")) + "\n";
  EXPECT_NE(entry->find(exec), std::string::npos) << *entry;
  EXPECT_EQ(entry->rfind("[Desktop Entry]\n", 0), 0u);
  EXPECT_NE(entry->find("\nType=Application\n"), std::string::npos);
  EXPECT_NE(entry->find("\nComment=Floating mechanical-keypad mood rerired\n"), std::string::npos);
  // Regular activation follows the dock choice: on by default here, and off where the stored dock
  // file says false.
  EXPECT_EQ(app->on_main([&] { return app->backend().activation_regular(); }), true);
  EXPECT_EQ(ok_text(call(*app, "get_autostart_enabled")), "true");
}

TEST_F(StartUp, StoredChoicesAreAppliedAndNotRewritten) {
  // The trailing newline must survive, which proves the file was not rewritten.
  write_text(file("autostart-settings.json"), "{\"enabled\":false}\n");
  write_text(file("dock-settings.json"), R"({"enabled":false})");
  write_text(file("reminder-settings.json"), R"(["false" , "07:30"])");  // malformed: default
  // A pre-existing entry is removed because the stored login-start choice is false.
  write_text(home.autostart_entry(), "[Desktop Entry]\n");
  auto app = start_program();
  EXPECT_FALSE(fs::exists(home.autostart_entry()));
  EXPECT_EQ(file_text(file("autostart-settings.json")), "{\"enabled\":false}\n");
  EXPECT_EQ(app->on_main([&] { return app->backend().activation_regular(); }), false);
  EXPECT_EQ(ok_text(call(*app, "get_dock_enabled")), "false");
  EXPECT_EQ(ok_text(call(*app, "get_autostart_enabled")), "false");
  // The malformed reminder file gives the default: enabled, at 21:00.
  EXPECT_EQ(ok_text(call(*app, "get_reminder_settings")), R"({"enabled":true,"time":"21:00"})");
}

TEST_F(StartUp, AnUnusableLoginFileIsNoFirstRun) {
  // Truncated JSON cannot be parsed. It still counts as present, so this is no first run.
  write_text(file("autostart-settings.json"), "{\"enabled\":");
  write_text(file("reminder-settings.json"), R"({"time":"06:45","enabled":false})");
  auto app = start_program();
  EXPECT_TRUE(fs::exists(home.autostart_entry()));
  EXPECT_EQ(file_text(file("autostart-settings.json")), "{\"enabled\":");
  EXPECT_EQ(ok_text(call(*app, "get_autostart_enabled")), "true");
  // Keys in a different order are still read: disabled, at 06:45.
  EXPECT_EQ(ok_text(call(*app, "get_reminder_settings")), R"({"enabled":false,"time":"06:45"})");
}

TEST_F(StartUp, ADirectoryInPlaceOfTheLoginFileIsNoFirstRun) {
  fs::create_directories(file("autostart-settings.json"));
  auto app = start_program();
  EXPECT_TRUE(fs::exists(home.autostart_entry()));
  EXPECT_TRUE(fs::is_directory(file("autostart-settings.json")));
  EXPECT_EQ(ok_text(call(*app, "get_autostart_enabled")), "true");
}

TEST_F(StartUp, AFifoInPlaceOfAPreferenceFileGivesItsDefaultWithoutWaiting) {
  fs::create_directories(home.app_config());
  ASSERT_EQ(mkfifo(file("dock-settings.json").c_str(), 0600), 0);
  auto app = start_program();  // an open that waited for a writer would never return
  EXPECT_EQ(ok_text(call(*app, "get_dock_enabled")), "true");
  EXPECT_TRUE(fs::is_fifo(file("dock-settings.json")));
}

TEST_F(StartUp, TemporariesOfAnInterruptedWriteAreRemoved) {
  // A process that is surely gone: a child that has been reaped.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  waitpid(gone, nullptr, 0);
  const std::string dead = std::to_string(gone);
  // The test's parent process is certainly alive while the test runs.
  const std::string alive = std::to_string(getppid());
  const char* removed[] = {".reminder-settings.json.tmp-", ".dock-settings.json.tmp-",
                           ".autostart-settings.json.tmp-", ".window-state.json.tmp-"};
  // The `+=` appends to the file name itself, giving names such as ".dock-settings.json.tmp-"
  // followed by the pid and "-0".
  for (const char* prefix : removed) write_text(file(prefix) += dead + "-0", "{\"enab");
  // Kept are a temporary whose writer is alive, one whose pid part is not a number, one without
  // the leading dot, and an unrelated file.
  const std::string kept[] = {
      ".dock-settings.json.tmp-" + alive + "-3",  // its writer may still be at it
      ".dock-settings.json.tmp-x-1",
      "dock-settings.json.tmp-" + dead + "-0",
      "notes.txt",
  };
  for (const auto& name : kept) write_text(file(name.c_str()), "x");
  auto app = start_program();
  for (const char* prefix : removed) EXPECT_FALSE(fs::exists(file(prefix) += dead + "-0"));
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(file(name.c_str()))) << name;
}

TEST_F(StartUp, ADanglingLinkInPlaceOfAPreferenceFileIsWrittenThrough) {
  fs::create_directories(home.app_config());
  const fs::path target = home.root() / "dotfiles" / "reminder.json";
  fs::create_directories(target.parent_path());
  // The link points to a file that does not exist yet, so reading fails and the default applies.
  fs::create_symlink(target, file("reminder-settings.json"));
  auto app = start_program();
  EXPECT_EQ(ok_text(call(*app, "get_reminder_settings")), R"({"enabled":true,"time":"21:00"})");
  EXPECT_EQ(ok_text(call(*app, "set_reminder_enabled", R"({"enabled":false})")), "null");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file("reminder-settings.json"))));
  // The write goes through the dangling link and creates its target, holding the default time with
  // the new flag.
  EXPECT_EQ(file_text(target), R"({"enabled":false,"time":"21:00"})");
}

TEST_F(StartUp, ALoginEntryLinkedToADeviceIsLeftAsItWas) {
  // A null device of our own in the test's folder; only root may make one.
  const fs::path device = home.root() / "null";
  if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
    GTEST_SKIP() << "cannot make a device node here";
  fs::create_directories(home.autostart_entry().parent_path());
  fs::create_symlink(device, home.autostart_entry());
  // Login start is still recorded as on, while the linked device is neither replaced nor written.
  auto app = start_program();  // a first run: login start is switched on
  EXPECT_EQ(file_text(file("autostart-settings.json")), R"({"enabled":true})");
  EXPECT_EQ(fs::read_symlink(home.autostart_entry()), device);
  EXPECT_TRUE(fs::is_character_file(device));
  // Setting it again answers success and still leaves the device in place.
  EXPECT_EQ(ok_text(call(*app, "set_autostart_enabled", R"({"enabled":true})")), "null");
  EXPECT_TRUE(fs::is_character_file(device));
}

// Exec arguments are written as is when nothing needs quoting. Spaces, `$`, backquotes,
// backslashes, quotes and newlines force double quotes. Inside the quotes, each of `$`, backquote,
// backslash and quote gets a backslash, and that backslash is itself doubled. So "a\b" comes out
// with four backslashes, and "$" comes out as two backslashes then "$". A newline is written as
// `\n`, and `%` is doubled to `%%`.
TEST(AutostartEntry, ExecArgumentsAreQuotedAndEscaped) {
  struct Case {
    const char* argument;
    const char* written;
  };
  const Case cases[] = {
      {"/opt/zizo/bin/quelto-zizo-rerired", "/opt/zizo/bin/quelto-zizo-rerired"},
      {"/home/a b/Quelto Zizo Rerired.app/x", "\"/home/a b/Quelto Zizo Rerired.app/x\""},
      {"/tmp/$HOME`x`", "\"/tmp/\\\\$HOME\\\\`x\\\\`\""},
      {"/tmp/a\\b", "\"/tmp/a\\\\\\\\b\""},
      {"/tmp/100%", "/tmp/100%%"},
      {"/tmp/quote\"d", "\"/tmp/quote\\\\\"d\""},
      {"/tmp/new\nline", "\"/tmp/new\\nline\""},
  };
  for (const auto& c : cases) EXPECT_EQ(host::desktop_exec_argument(c.argument), c.written);
}

}  // namespace
