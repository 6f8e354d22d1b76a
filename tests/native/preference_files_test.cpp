/*
 * Tests zizo::write_preference_file against real files in a temporary home. Each test builds a
 * situation on disk, calls the writer, and then checks the content, the permission bits, any links
 * and the folder listing. Counting folder entries after the write is how every test notices a
 * temporary left beside the target. Failures are provoked with links to things that are not
 * regular files, with a folder or FIFO in the file's place, and with a file-size resource limit
 * that stops a write partway.
 */
#include "preferences/preference_files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>

#include "temp_home.h"

namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary, so comparisons see the exact bytes the writer produced.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Counts direct children only, not recursively, so a stray temporary in the same folder pushes the
// count above the expected value.
size_t entries(const fs::path& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(PreferenceFileWrite, CreatesMissingDirectoriesAndReplacesContent) {
  testing_support::TempHome home;
  const fs::path file = home.app_config() / "nested" / "reminder-settings.json";
  // The first write must create both the app config folder and "nested". The second text is
  // shorter than the first, so a write in place without truncation would leave a tail of the old
  // text.
  ASSERT_TRUE(zizo::write_preference_file(file, R"({"enabled":true,"time":"21:00"})"));
  ASSERT_TRUE(zizo::write_preference_file(file, R"({"enabled":false})"));
  EXPECT_EQ(slurp(file), R"({"enabled":false})");
  EXPECT_EQ(entries(file.parent_path()), 1u);  // no temporary file left behind
}

// Masking with 07777 drops the file-type bits and keeps the permission and special bits, so the
// result compares directly with literals such as 0600.
mode_t mode_of(const fs::path& p) {
  struct stat st;
  EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST(PreferenceFileWrite, TheFolderAndTheFilesAreTheUsersAloneWhateverTheMask) {
  testing_support::TempHome home;
  // With umask 022 a plain create would give a 0755 folder and a 0644 file, so the expected 0700
  // and 0600 can only come from the writer setting the modes itself.
  const mode_t old_mask = umask(022);
  const fs::path fresh = home.app_config() / "dock-settings.json";
  const bool written = zizo::write_preference_file(fresh, "{}");
  // A file an earlier run left open to others is closed; what the user made stricter stays.
  const std::pair<mode_t, mode_t> kept[] = {{0644, 0600}, {0666, 0600}, {0640, 0600},
                                            {0600, 0600}, {0400, 0400}};
  // Each pair records a starting mode and the mode found after the write, so one comparison at the
  // end reports every mismatching case at once.
  std::vector<std::pair<mode_t, mode_t>> seen;
  for (const auto& [before, after] : kept) {
    const fs::path old = home.app_config() / "reminder-settings.json";
    // Restores owner write permission so the ofstream can reopen a file that an earlier pass made
    // read-only. On the first pass the file does not exist yet, and this chmod simply fails.
    chmod(old.c_str(), 0600);
    std::ofstream(old) << "{}";
    // The starting mode is applied after the content is in place, so the writer meets exactly that
    // mode. The 0400 case must still succeed and stay 0400.
    chmod(old.c_str(), before);
    EXPECT_TRUE(zizo::write_preference_file(old, R"({"enabled":true})"));
    seen.emplace_back(before, mode_of(old));
  }
  // The umask is restored before the ASSERT, because a failed ASSERT returns at once and would
  // leave the changed mask for later tests.
  umask(old_mask);
  ASSERT_TRUE(written);
  EXPECT_EQ(mode_of(home.app_config()), 0700u);
  EXPECT_EQ(mode_of(fresh), 0600u);
  EXPECT_EQ(seen, std::vector(std::begin(kept), std::end(kept)));
}

// Writing through a link must change the link's target and keep the link itself a link.
TEST(PreferenceFileWrite, FollowsASymbolicLink) {
  testing_support::TempHome home;
  fs::create_directories(home.app_config());
  const fs::path real = home.root() / "dotfiles-dock.json";
  std::ofstream(real) << R"({"enabled":true})";
  const fs::path link = home.app_config() / "dock-settings.json";
  fs::create_symlink(real, link);
  ASSERT_TRUE(zizo::write_preference_file(link, R"({"enabled":false})"));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
  EXPECT_EQ(slurp(real), R"({"enabled":false})");
}

TEST(PreferenceFileWrite, ALinkToAnythingButARegularFileIsLeftAlone) {
  testing_support::TempHome home;
  fs::create_directories(home.app_config());
  struct Case {
    const char* name;
    // Making a device needs privilege, so a case whose node cannot be created is reported and
    // skipped rather than failed.
    std::function<bool(const fs::path&)> make;  // false: cannot be made here
    std::function<bool(const fs::path&)> still_there;
  };
  const Case cases[] = {
      // A null device of our own (only root may make one), never the system's.
      {"device",
       [](const fs::path& p) { return mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
       [](const fs::path& p) { return fs::is_character_file(p); }},
      {"fifo", [](const fs::path& p) { return mkfifo(p.c_str(), 0600) == 0; },
       [](const fs::path& p) { return fs::is_fifo(p); }},
      {"folder", [](const fs::path& p) { return fs::create_directory(p); },
       [](const fs::path& p) { return fs::is_directory(p) && fs::is_empty(p); }},
  };
  for (const Case& c : cases) {
    const fs::path target = home.root() / c.name;
    if (!c.make(target)) {
      std::cout << "skipping the " << c.name << ": cannot make one here\n";
      continue;
    }
    const fs::path link = home.app_config() / "dock-settings.json";
    // The same link path is reused for every case, so the previous case's link is removed first.
    // Removing a symlink removes the link, not its target.
    fs::remove(link);
    fs::create_symlink(target, link);
    EXPECT_FALSE(zizo::write_preference_file(link, R"({"enabled":false})")) << c.name;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link))) << c.name;
    EXPECT_EQ(fs::read_symlink(link), target) << c.name;
    EXPECT_TRUE(c.still_there(target)) << c.name;
    // A count of 1 means app_config holds only the link.
    EXPECT_EQ(entries(home.app_config()), 1u) << c.name;  // no temporary left
  }
}

TEST(PreferenceFileWrite, AWriteThatFailsMidwayKeepsTheOldContent) {
  testing_support::TempHome home;
  fs::create_directories(home.app_config());
  const fs::path file = home.app_config() / "reminder-settings.json";
  const std::string old_text = R"({"enabled":false,"time":"07:30"})";
  std::ofstream(file) << old_text;
  // A file-size limit makes the write fail after a few bytes, as a full disk would.
  struct rlimit saved;
  // The current limits are saved so they can be put back right after the write.
  getrlimit(RLIMIT_FSIZE, &saved);
  // Going past RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process. Ignoring it
  // makes the write fail with an error instead, which the writer must handle.
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit tiny = saved;
  // The new text is longer than 4 bytes, so the write is cut off partway.
  tiny.rlim_cur = 4;
  setrlimit(RLIMIT_FSIZE, &tiny);
  const bool written = zizo::write_preference_file(file, R"({"enabled":true,"time":"21:00"})");
  // Limits and handler go back before anything else touches files in this test or in later ones.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(written);
  EXPECT_EQ(slurp(file), old_text);
  // Only the original file remains, so the failed attempt left no temporary behind.
  EXPECT_EQ(entries(home.app_config()), 1u);
}

TEST(PreferenceFileWrite, WhatIsNoRegularFileInThePlaceOfTheFileIsLeftAlone) {
  testing_support::TempHome home;
  fs::create_directories(home.app_config());
  const fs::path folder = home.app_config() / "autostart-settings.json";
  fs::create_directories(folder);
  // Through a link as well: replaced, a FIFO or a device elsewhere would be gone.
  const fs::path fifo = home.root() / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const fs::path linked = home.app_config() / "dock-settings.json";
  fs::create_symlink(fifo, linked);
  // Both writes must fail. The folder and the FIFO the link points to must survive unchanged.
  EXPECT_FALSE(zizo::write_preference_file(folder, R"({"enabled":true})"));
  EXPECT_FALSE(zizo::write_preference_file(linked, R"({"enabled":true})"));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_fifo(fifo));
  // Two entries are expected in app_config: the folder and the link.
  EXPECT_EQ(entries(home.app_config()), 2u);
  EXPECT_EQ(entries(home.root()), 3u);  // home, config and the FIFO: no temporary beside it
}

}  // namespace
