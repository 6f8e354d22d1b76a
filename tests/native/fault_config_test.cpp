// The configuration directory going wrong under the program: it cannot be written, it is not a
// directory at all, or a file in it was cut short by an interrupted write.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <map>

#include "program_harness.h"
#include "shell/position_worker.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

const std::map<std::string, std::string> kStored = {
    {"reminder-settings.json", R"({"enabled":false,"time":"06:45"})"},
    {"dock-settings.json", R"({"enabled":false})"},
    {"autostart-settings.json", R"({"enabled":false})"},
    {"window-state.json", R"({"x":-1200,"y":300})"},
};

const host::Monitor kPrimary{"hd", {0, 0}, {1920, 1080}, 1.0};
const host::Monitor kLeft{"left", {-1920, 0}, {1920, 1080}, 1.0};
constexpr host::PhysicalPosition kDefaultPlace{1530, 670};  // the first-run place on kPrimary
constexpr host::PhysicalPosition kSavedPlace{-1200, 300};    // as in kStored

std::unique_ptr<RunningApp> start_on_two_displays() {
  return std::make_unique<RunningApp>([](std::unique_ptr<host::HeadlessBackend> backend) {
    backend->set_monitors({kPrimary, kLeft});
    return zizo::build_program({.backend = std::move(backend)});
  });
}

std::map<std::string, std::string> directory_contents(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::directory_iterator(dir))
    out[entry.path().filename().string()] = file_text(entry.path()).value_or("<unreadable>");
  return out;
}

bool set_immutable(const fs::path& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

// Makes a directory and its files refuse every write for as long as it lives. Permission bits do
// not stop root, so the files and the directory are marked immutable where the process may do
// that (root on ext4 and most local file systems); another user gets read-only permission bits.
class ReadOnlyDirectory {
 public:
  explicit ReadOnlyDirectory(fs::path dir) : dir_(std::move(dir)) {
    for (const auto& entry : fs::directory_iterator(dir_)) paths_.push_back(entry.path());
    paths_.push_back(dir_);
    if (::geteuid() == 0) {
      for (const auto& p : paths_) immutable_ = set_immutable(p, true) || immutable_;
    } else {
      for (const auto& p : paths_)
        fs::permissions(p, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    }
  }
  ~ReadOnlyDirectory() {
    for (const auto& p : paths_) {
      if (immutable_) set_immutable(p, false);
      std::error_code ec;
      fs::permissions(p, fs::perms::owner_write, fs::perm_options::add, ec);
    }
  }
  // True when a write into the directory and over one of its files truly fails.
  bool refuses_writes() const {
    const int created = ::open((dir_ / "probe").c_str(), O_WRONLY | O_CREAT, 0644);
    if (created >= 0) {
      ::close(created);
      ::unlink((dir_ / "probe").c_str());
      return false;
    }
    const int over = ::open(paths_.front().c_str(), O_WRONLY | O_TRUNC);
    if (over >= 0) ::close(over);
    return over < 0;
  }

 private:
  fs::path dir_;
  std::vector<fs::path> paths_;
  bool immutable_ = false;
};

// Every setter, a window move and a second window: what could write to the directory.
void change_everything(RunningApp& app) {
  EXPECT_EQ(ok_text(call(app, "set_reminder_enabled", R"({"enabled":true})")), "null");
  EXPECT_EQ(ok_text(call(app, "set_reminder_time", R"({"time":"08:15"})")), "null");
  EXPECT_EQ(ok_text(call(app, "set_dock_enabled", R"({"enabled":true})")), "null");
  EXPECT_EQ(ok_text(call(app, "set_autostart_enabled", R"({"enabled":true})")), "null");
  EXPECT_EQ(ok_text(call(app, "open_settings_window")), "null");
  app.on_main([&] { app.backend().window("main")->user_move({-1000, 400}); });
  // The move is written once the window has stayed put; let that attempt happen.
  std::this_thread::sleep_for(2 * zizo::kPositionQuietTime);
}

void expect_still_running_with_the_changes(RunningApp& app) {
  EXPECT_EQ(ok_text(call(app, "get_reminder_settings")), R"({"enabled":true,"time":"08:15"})");
  EXPECT_EQ(ok_text(call(app, "get_dock_enabled")), "true");
  EXPECT_EQ(ok_text(call(app, "get_autostart_enabled")), "true");
}

TEST(FaultConfig, ReadOnlyDirectoryIsReadAndNeverChanged) {
  TempHome home;
  for (const auto& [name, text] : kStored) write_text(home.app_config() / name, text);
  ReadOnlyDirectory lock(home.app_config());
  if (!lock.refuses_writes()) GTEST_SKIP() << "this file system cannot make a directory read-only";

  auto app = start_on_two_displays();
  // What the files hold is used.
  EXPECT_EQ(ok_text(call(*app, "get_reminder_settings")), R"({"enabled":false,"time":"06:45"})");
  EXPECT_EQ(ok_text(call(*app, "get_dock_enabled")), "false");
  EXPECT_EQ(app->on_main([&] { return *app->backend().window("main")->outer_position(); }),
            kSavedPlace);
  change_everything(*app);
  expect_still_running_with_the_changes(*app);
  EXPECT_EQ(directory_contents(home.app_config()), kStored);
}

TEST(FaultConfig, AFileInPlaceOfTheDirectoryRunsOnDefaults) {
  TempHome home;
  write_text(home.app_config(), "not a directory\n");

  auto app = start_on_two_displays();
  EXPECT_EQ(ok_text(call(*app, "get_reminder_settings")), R"({"enabled":true,"time":"21:00"})");
  EXPECT_EQ(ok_text(call(*app, "get_dock_enabled")), "true");
  EXPECT_EQ(ok_text(call(*app, "get_autostart_enabled")), "true");
  EXPECT_EQ(app->on_main([&] { return *app->backend().window("main")->outer_position(); }),
            kDefaultPlace);
  change_everything(*app);
  expect_still_running_with_the_changes(*app);
  EXPECT_EQ(file_text(home.app_config()), "not a directory\n");
}

// An interrupted in-place write leaves a prefix of the text; at every cut the next start takes
// each record's default. The whole text (the last round) is the control: it is honoured.
TEST(FaultConfig, CutOffFilesGiveTheDefaultAtTheNextStart) {
  size_t longest = 0;
  for (const auto& [name, text] : kStored) longest = std::max(longest, text.size());
  for (size_t cut = 0; cut <= longest; ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const bool whole = cut == longest;
    TempHome home;
    for (const auto& [name, text] : kStored)
      write_text(home.app_config() / name, whole ? text : text.substr(0, std::min(cut, text.size() - 1)));
    auto app = start_on_two_displays();
    EXPECT_EQ(ok_text(call(*app, "get_reminder_settings")),
              whole ? R"({"enabled":false,"time":"06:45"})" : R"({"enabled":true,"time":"21:00"})");
    EXPECT_EQ(ok_text(call(*app, "get_dock_enabled")), whole ? "false" : "true");
    EXPECT_EQ(ok_text(call(*app, "get_autostart_enabled")), whole ? "false" : "true");
    EXPECT_EQ(app->on_main([&] { return *app->backend().window("main")->outer_position(); }),
              whole ? kSavedPlace : kDefaultPlace);
  }
}

}  // namespace
