/*
 * Checks the filesystem plugin's write authorisation, its whole-file writes and its percent
 * decoding against a real directory tree with symbolic links. Each FsWriteScope test gets a fresh
 * tree from SetUp and asks authorise_write, through check, about one path with a set of scopes and
 * the files chosen in dialogs. A refused path yields an error text, and an accepted one yields the
 * resolved target that write_whole_file then writes.
 */
#include "host/plugins/fs/fs_plugin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/plugins/fs/write_target.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

using testing_support::read_file;

// tmp/home (the home directory, reached through tmp/home-link too) and tmp/outside.
class FsWriteScope : public ::testing::Test {
 protected:
  void SetUp() override {
    // Named by process id and test name so that separate runs and tests do not share a tree, and
    // remove_all clears anything an earlier run left behind.
    root_ = fs::temp_directory_path() /
            ("zizo-fs-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    home_ = root_ / "home";
    outside_ = root_ / "outside";
    fs::create_directories(home_ / "notes");
    fs::create_directories(home_ / ".config");
    fs::create_directories(outside_);
    std::ofstream(outside_ / "target.csv") << "keep";
    // Three links lead out of home: one to a folder, one to an existing file and a dangling one
    // whose target does not exist. home-link leads in.
    fs::create_directory_symlink(outside_, home_ / "out-link");
    fs::create_symlink(outside_ / "target.csv", home_ / "file-link.csv");
    fs::create_symlink(outside_ / "new.csv", home_ / "dangling.csv");
    fs::create_directory_symlink(home_, root_ / "home-link");
    // The single allow pattern used by most tests: everything under $HOME.
    home_scope_.allow.push_back(host::json::object{{"path", "$HOME/**"}});
  }
  void TearDown() override { fs::remove_all(root_); }

  std::expected<fs::path, std::string> check(const fs::path& p, const host::CallScopes& scopes) {
    // Home is passed in canonical form so that a temp folder reached through links still compares
    // equal to resolved paths.
    return host::authorise_write(p.string(), scopes, {.home = fs::canonical(home_)}, chosen_);
  }

  fs::path root_, home_, outside_;
  host::CallScopes home_scope_;
  host::WritableFiles chosen_;
};

TEST_F(FsWriteScope, HomeScopeAdmitsOnlyVisibleFilesReallyBelowHome) {
  struct Case {
    fs::path path;
    bool allowed;
  };
  // Refused even inside home: any .. component, dot-files and anything under a dot-folder, home
  // itself, a path ending in a separator, and relative or empty paths.
  const Case cases[] = {
      {home_ / "export.csv", true},
      {home_ / "notes" / "deep.csv", true},
      {home_ / "notes" / "." / "dot.csv", true},
      {root_ / "home-link" / "via-link.csv", true},  // a linked way into home is still home
      {outside_ / "x.csv", false},
      {home_ / ".." / "outside" / "x.csv", false},
      {home_ / "notes" / ".." / "export.csv", false},  // ".." is refused even when it stays inside
      {home_ / "out-link" / "x.csv", false},           // a linked folder that leads out
      {home_ / "file-link.csv", false},                // a linked file that leads out
      {home_ / ".bashrc", false},
      {home_ / ".config" / "autostart.desktop", false},
      {home_, false},
      {home_ / "notes" / "", false},
      {"export.csv", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto result = check(c.path, home_scope_);
    EXPECT_EQ(result.has_value(), c.allowed) << c.path;
    // Empty paths skip the text check, and every other refusal starts with the forbidden-path
    // prefix and the path as given.
    if (!c.allowed && !c.path.empty()) {
      EXPECT_TRUE(result.error().starts_with("forbidden path: " + c.path.string()))
          << result.error();
    }
  }
}

TEST_F(FsWriteScope, WithoutScopeOnlyDialogChoicesAreWritable) {
  const host::CallScopes none;
  EXPECT_FALSE(check(home_ / "export.csv", none));
  EXPECT_FALSE(check(outside_ / "chosen.csv", home_scope_));
  // A dialog choice is stored as its resolved target, so the check recognises the same file under
  // another spelling.
  chosen_.add(*host::resolve_write_target((outside_ / "chosen.csv").string()));
  EXPECT_TRUE(check(outside_ / "chosen.csv", none));
  EXPECT_TRUE(check(outside_ / "." / "chosen.csv", home_scope_));  // the same file, spelled apart
  EXPECT_FALSE(check(outside_ / "other.csv", home_scope_));
}

TEST_F(FsWriteScope, DenyPatternsWinAndBadScopesFailTheCall) {
  host::CallScopes scopes = home_scope_;
  scopes.deny.push_back(host::json::object{{"path", "$HOME/notes/**"}});
  EXPECT_TRUE(check(home_ / "export.csv", scopes));
  EXPECT_FALSE(check(home_ / "notes" / "deep.csv", scopes));

  // A bare string in place of an object, an unknown variable and a relative pattern are scope
  // errors, reported with a text other than forbidden path.
  for (const host::json::value& bad :
       {host::json::value("$HOME/**"), host::json::value(host::json::object{{"path", "$NOPE/**"}}),
        host::json::value(host::json::object{{"path", "relative/**"}})}) {
    host::CallScopes broken;
    broken.allow.push_back(bad);
    auto result = check(home_ / "export.csv", broken);
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().starts_with("forbidden path")) << result.error();
  }
}

TEST_F(FsWriteScope, WriteReplacesTheFileAndNeverFollowsALastLink) {
  auto target = check(home_ / "export.csv", home_scope_);
  ASSERT_TRUE(target);
  ASSERT_TRUE(host::write_whole_file(*target, "first, longer text"));
  // The shorter second text must replace all of the first, with its leading bytes kept as written.
  ASSERT_TRUE(host::write_whole_file(*target, "\xEF\xBB\xBFsecond"));
  EXPECT_EQ(read_file(home_ / "export.csv"), "\xEF\xBB\xBFsecond");

  // A dangling link inside home passes the scope (its target is unknown) but the write refuses
  // to follow it, so nothing appears outside.
  auto dangling = check(home_ / "dangling.csv", home_scope_);
  ASSERT_TRUE(dangling);
  EXPECT_FALSE(host::write_whole_file(*dangling, "x"));
  EXPECT_FALSE(fs::exists(outside_ / "new.csv"));
  EXPECT_EQ(read_file(outside_ / "target.csv"), "keep");
}

TEST(FsPercentDecode, DecodesEscapesAndRejectsBrokenOnes) {
  // %2F becomes a slash, and a multi-byte escape is decoded into its separate bytes.
  EXPECT_EQ(host::percent_decode("/tmp/a%20b%2Fc%C3%A9.csv").value(), "/tmp/a b/c\xC3\xA9.csv");
  // + is left as it is, because only % escapes are decoded.
  EXPECT_EQ(host::percent_decode("plain+text").value(), "plain+text");
  // Each broken input fails: a lone %, a single hex digit, or characters that are not hex digits.
  for (const char* bad : {"%", "%2", "a%zz", "%g1"}) EXPECT_FALSE(host::percent_decode(bad)) << bad;
}

}  // namespace
