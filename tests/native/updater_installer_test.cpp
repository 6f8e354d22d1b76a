#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <map>

#include "host/base/base64.h"
#include "host/plugins/updater/installer.h"
#include "manifest/app_manifest.h"
#include "update_test_support.h"

extern char** environ;

namespace fs = std::filesystem;
using host::updater::install_package;
using host::updater::InstallOptions;
using update_test::bundle_entries;
using update_test::bundle_package;
using update_test::Entry;
using update_test::info_plist;
using update_test::make_tar_gz;
using update_test::read_file;
using update_test::TempDir;

namespace {

// A bundle with the old executable, a private TMPDIR for the installer, and a check that the
// installer leaves nothing behind there or beside the bundle.
class Installer : public ::testing::Test {
 protected:
  void SetUp() override {
    apps_ = root_.path() / "apps";
    tmp_ = root_.path() / "tmp";
    fs::create_directories(apps_);
    fs::create_directories(tmp_);
    bundle_ = apps_ / "Zizo's \"test\" app.app";
    make_installed();
    old_tmpdir_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    setenv("TMPDIR", tmp_.c_str(), 1);
  }
  void TearDown() override {
    if (old_tmpdir_.empty())
      unsetenv("TMPDIR");
    else
      setenv("TMPDIR", old_tmpdir_.c_str(), 1);
  }
  fs::path exe() const { return bundle_ / "Contents/MacOS/quelto-zizo-rerired"; }
  // The installed bundle of release 0.7.4, anew.
  void make_installed() {
    fs::remove_all(bundle_);
    update_test::write_file(exe(), "#!/bin/sh\necho old\n", 0755);
    update_test::write_file(bundle_ / "Contents/Info.plist", info_plist());
    installed_ = update_test::snapshot(bundle_);
  }
  bool tmp_is_empty() const {
    return fs::is_empty(tmp_) && std::distance(fs::directory_iterator(apps_), {}) == 1;
  }
  void expect_untouched() {
    EXPECT_EQ(update_test::snapshot(bundle_), installed_);
    EXPECT_TRUE(tmp_is_empty());
  }

  TempDir root_;
  fs::path apps_, tmp_, bundle_;
  std::string old_tmpdir_;
  std::map<std::string, std::string> installed_;
};

// The Info.plist of a package: a newer release than the installed bundle.
std::string new_plist(const std::string& exe = "quelto-zizo-rerired") {
  return info_plist(exe, "0.8.0");
}

TEST_F(Installer, ReplacesTheBundleUnderItsOwnName) {
  auto ok = install_package(bundle_package("Other Name.app", "new"), "", bundle_);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(read_file(exe()), "#!/bin/sh\necho new\n");
  EXPECT_EQ(fs::status(exe()).permissions() & fs::perms::all, static_cast<fs::perms>(0755));
  EXPECT_EQ(read_file(bundle_ / "Contents/Info.plist"), new_plist());
  EXPECT_FALSE(fs::exists(apps_ / "Other Name.app"));
  EXPECT_TRUE(tmp_is_empty());  // the previous bundle went with the temporary folders
}

TEST_F(Installer, RefusesEntriesThatLeaveTheBundle) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;
  } cases[] = {
      {"parent", {{"New.app", "", 0755, Entry::kDir}, {"New.app/../../escaped", "x"}}},
      {"absolute", {{"/escaped", "x"}}},
      {"deep parent", {{"New.app/Contents/../../../escaped", "x"}}},
      {"symlink out", {{"New.app/link", "", 0777, Entry::kSymlink, "../../escaped"}}},
      {"absolute symlink", {{"New.app/link", "", 0777, Entry::kSymlink, "/etc/passwd"}}},
      {"hard link out", {{"New.app/hard", "", 0644, Entry::kHardlink, "/etc/passwd"}}},
  };
  for (const Case& c : cases) {
    auto r = install_package(make_tar_gz(c.entries), "", bundle_);
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(r.error().starts_with("refusing")) << c.name << ": " << r.error();
    expect_untouched();
    EXPECT_FALSE(fs::exists(root_.path() / "escaped")) << c.name;
    EXPECT_FALSE(fs::exists(apps_ / "escaped")) << c.name;
  }
  // A hard link is made to where its target really is: through a link out of the tree, that is
  // outside.
  auto through = install_package(
      make_tar_gz({{"New.app/etc", "", 0777, Entry::kSymlink, "/etc"},
                   {"New.app/hard", "", 0644, Entry::kHardlink, "New.app/etc/passwd"}}),
      "", bundle_);
  ASSERT_FALSE(through);
  EXPECT_TRUE(through.error().starts_with("refusing hard link")) << through.error();
  expect_untouched();
  // A link that stays inside is fine.
  auto inside = make_tar_gz(
      {{"New.app/Contents/MacOS/quelto-zizo-rerired", "#!/bin/sh\n", 0755},
       {"New.app/Contents/Info.plist", new_plist()},
       {"New.app/Contents/MacOS/alias", "", 0777, Entry::kSymlink, "quelto-zizo-rerired"}});
  ASSERT_TRUE(install_package(inside, "", bundle_));
  EXPECT_EQ(fs::read_symlink(bundle_ / "Contents/MacOS/alias"), "quelto-zizo-rerired");
}

// A package refused after an outward link was written leaves no such link in the tree, although
// links are judged only once the whole tree is there.
TEST_F(Installer, RefusedPackageLeavesNoLinkOut) {
  const fs::path out = root_.path() / "out";
  fs::create_directories(out);
  auto r = host::updater::unpack_package(
      make_tar_gz(
          {{"New.app/Contents/out", "", 0777, Entry::kSymlink, "../../../../"}, {"/escaped", "x"}}),
      out);
  ASSERT_FALSE(r);
  EXPECT_FALSE(fs::exists(fs::symlink_status(out / "Contents/out")));
}

// Packages as GNU tar makes them from a bundle folder on disk: `make` builds the folder
// "Any.app" below the current directory with shell commands.
TEST_F(Installer, GnuTarPackagesWithHardLinksAndLinkChains) {
  struct Case {
    const char* name;
    const char* make;
    bool installs;
  } cases[] = {
      // GNU tar stores the second name of a file as a hard link to the first.
      {"hard links",
       "mkdir -p Any.app/Contents/MacOS Any.app/Contents/Resources && "
       "printf 'new\\n' > Any.app/Contents/MacOS/quelto-zizo-rerired && "
       "chmod 755 Any.app/Contents/MacOS/quelto-zizo-rerired && "
       "ln Any.app/Contents/MacOS/quelto-zizo-rerired Any.app/Contents/Resources/copy",
       true},
      // Each link alone looks as if it stayed inside; the chain leads two levels above the top.
      {"chain out",
       "mkdir -p Any.app/Contents && ln -s .. Any.app/Contents/up && "
       "ln -s up/../.. Any.app/Contents/b && ln -s b Any.app/Contents/a",
       false},
      {"chain to an absolute path",
       "mkdir -p Any.app/Contents && ln -s /etc/passwd Any.app/Contents/c && "
       "ln -s c Any.app/Contents/b && ln -s b Any.app/Contents/a",
       false},
      {"loop",
       "mkdir -p Any.app/Contents && ln -s b Any.app/Contents/a && "
       "ln -s a Any.app/Contents/b",
       false},
      // A text that climbs above the top but, through a link to a deeper folder, ends inside.
      {"chain inside",
       "mkdir -p Any.app/Contents/A/B/C && ln -s A/B/C Any.app/Contents/deep && "
       "ln -s deep/../../.. Any.app/Contents/top && ln -s top Any.app/Contents/a",
       true},
  };
  // Every bundle has its program and Info.plist besides what the case makes.
  const std::string runnable =
      "mkdir -p Any.app/Contents/MacOS && printf '#!/bin/sh\\n' > "
      "Any.app/Contents/MacOS/quelto-zizo-rerired && "
      "chmod 755 Any.app/Contents/MacOS/quelto-zizo-rerired && printf '%s' '" +
      new_plist() + "' > Any.app/Contents/Info.plist && ";
  for (const Case& c : cases) {
    make_installed();
    TempDir work(root_.path());
    const std::string dir = "'" + work.path().string() + "'";
    ASSERT_EQ(std::system(("cd " + dir + " && " + runnable + "(" + c.make +
                           ") && tar -czf pkg.tar.gz Any.app")
                              .c_str()),
              0)
        << c.name;
    auto r = install_package(read_file(work.path() / "pkg.tar.gz"), "", bundle_);
    EXPECT_EQ(static_cast<bool>(r), c.installs) << c.name << ": " << (r ? "" : r.error());
    if (!c.installs) {
      if (!r) {
        EXPECT_TRUE(r.error().starts_with("refusing link")) << c.name << ": " << r.error();
      }
      expect_untouched();
    }
  }
  // The hard-linked package is in place with both names.
  make_installed();
  TempDir work(root_.path());
  ASSERT_EQ(std::system(("cd '" + work.path().string() + "' && " + runnable + "(" + cases[0].make +
                         ") && tar -czf pkg.tar.gz Any.app")
                            .c_str()),
            0);
  ASSERT_TRUE(install_package(read_file(work.path() / "pkg.tar.gz"), "", bundle_));
  EXPECT_EQ(read_file(exe()), "new\n");
  EXPECT_EQ(read_file(bundle_ / "Contents/Resources/copy"), "new\n");
  EXPECT_EQ(fs::status(exe()).permissions() & fs::perms::all, static_cast<fs::perms>(0755));
  EXPECT_TRUE(tmp_is_empty());
}

TEST_F(Installer, SetIdBitsAreDropped) {
  auto pkg = make_tar_gz({{"New.app/Contents/MacOS/quelto-zizo-rerired", "#!/bin/sh\n", 04755},
                          {"New.app/Contents/Info.plist", new_plist()}});
  ASSERT_TRUE(install_package(pkg, "", bundle_));
  struct stat st;
  ASSERT_EQ(::stat(exe().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST_F(Installer, UnreadablePackageLeavesTheBundle) {
  auto r = install_package("this is no gzip data", "", bundle_);
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().empty());
  expect_untouched();
}

// The package is unpacked beside the bundle: a temporary folder on another file system is
// never used, and nothing stays beside the bundle.
TEST_F(Installer, TemporaryFolderOnAnotherVolumeIsNotUsed) {
  if (!fs::exists("/dev/shm")) GTEST_SKIP() << "no second file system";
  TempDir other("/dev/shm");
  setenv("TMPDIR", other.path().c_str(), 1);
  auto r = install_package(bundle_package("New.app", "new"), "", bundle_);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(read_file(exe()), "#!/bin/sh\necho new\n");
  EXPECT_TRUE(fs::is_empty(other.path()));
  EXPECT_TRUE(tmp_is_empty());
}

// Each bound stops the unpack the moment it is passed; the bundle stays and nothing is left.
TEST_F(Installer, UnpackBoundsRefuseThePackage) {
  std::vector<Entry> many = bundle_entries("New.app", "new");
  for (int i = 0; i < 20; ++i) many.push_back({"New.app/Contents/f" + std::to_string(i), "x"});
  std::vector<Entry> big = bundle_entries("New.app", "new");
  big.push_back({"New.app/Contents/Resources/big", std::string(3 << 20, '\0')});
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    host::updater::UnpackLimits limits;
    const char* error;
  } cases[] = {
      {"entries",
       many,
       {.max_entries = 10},
       "refusing the update package: it holds more than 10 entries"},
      {"bytes",
       big,
       {.max_bytes = 2 << 20},
       "refusing the update package: it unpacks to more than 2 MiB"},
      {"free space",
       big,
       {.free_space_margin = ~uint64_t{0}},
       "refusing the update package: it needs more room than is free ("},
  };
  for (const Case& c : cases) {
    InstallOptions options;
    options.limits = c.limits;
    auto r = install_package(make_tar_gz(c.entries), "", bundle_, options);
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(r.error().starts_with(c.error)) << c.name << ": " << r.error();
    expect_untouched();
  }
}

// The new bundle must name a program it holds, stored as a regular file with execute bits.
TEST_F(Installer, BundleWithoutItsProgramIsRefused) {
  const std::string exe_path = "New.app/Contents/MacOS/quelto-zizo-rerired";
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    const char* error;
  } cases[] = {
      {"only a README", {{"New.app/Contents/README", "hello"}}, "it has no Contents/Info.plist"},
      {"no execute bits",
       {{exe_path, "#!/bin/sh\n", 0644}, {"New.app/Contents/Info.plist", new_plist()}},
       "its program Contents/MacOS/quelto-zizo-rerired is not executable"},
      {"another program named",
       {{exe_path, "#!/bin/sh\n", 0755}, {"New.app/Contents/Info.plist", new_plist("other")}},
       "its program Contents/MacOS/other is missing"},
      {"a folder",
       {{exe_path, "", 0755, Entry::kDir}, {"New.app/Contents/Info.plist", new_plist()}},
       "its program Contents/MacOS/quelto-zizo-rerired is not a regular file"},
      {"a path",
       {{exe_path, "#!/bin/sh\n", 0755},
        {"New.app/Contents/Info.plist", new_plist("../MacOS/quelto-zizo-rerired")}},
       "its Info.plist names no program (CFBundleExecutable)"},
      {"no plist",
       {{exe_path, "#!/bin/sh\n", 0755}, {"New.app/Contents/Info.plist", "{"}},
       "its Info.plist names no program (CFBundleExecutable)"},
  };
  for (const Case& c : cases) {
    auto r = install_package(make_tar_gz(c.entries), "", bundle_);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), std::string("refusing the update package: ") + c.error) << c.name;
    expect_untouched();
  }
}

// Only a newer release replaces the bundle, judged by the two bundles' Info.plist files, since
// the version a release description announces is not signed.
TEST_F(Installer, OnlyANewerReleaseReplacesTheBundle) {
  const std::string refused = "refusing the update package: ";
  struct Case {
    const char* name;
    std::string package;    // the package's version; empty: its Info.plist states none
    std::string installed;  // the installed bundle's, likewise
    std::string error;      // empty: it installs
  } cases[] = {
      {"older", "0.6.0", "0.7.4",
       refused + "its version 0.6.0 is not newer than the installed 0.7.4"},
      {"equal", "0.7.4", "0.7.4",
       refused + "its version 0.7.4 is not newer than the installed 0.7.4"},
      {"a pre-release of the installed", "0.7.4-rc.1", "0.7.4",
       refused + "its version 0.7.4-rc.1 is not newer than the installed 0.7.4"},
      {"by numbers, not by text", "0.10.0", "0.9.9", ""},
      {"a pre-release of the next", "0.7.5-beta.1", "0.7.4", ""},
      {"no version", "", "0.7.4",
       refused + "its Info.plist states no version (CFBundleShortVersionString)"},
      {"no semantic version", "0.8", "0.7.4",
       refused +
           "its Info.plist version \"0.8\" is no semantic version: unexpected end of input while "
           "parsing version number"},
      {"the installed bundle states none", "0.8.0", "",
       refused +
           "the installed bundle's Info.plist states no version (CFBundleShortVersionString)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make_installed();
    update_test::write_file(bundle_ / "Contents/Info.plist",
                            info_plist("quelto-zizo-rerired", c.installed));
    installed_ = update_test::snapshot(bundle_);
    auto r = install_package(bundle_package("New.app", "new", c.package), "", bundle_);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << r.error();
      EXPECT_EQ(read_file(exe()), "#!/bin/sh\necho new\n");
      EXPECT_TRUE(tmp_is_empty());
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.error);
      expect_untouched();
    }
  }
}

}  // namespace

namespace {

// The install helper as root runs it, called directly, with packages signed by Debian's minisign
// with the key the test helper is built with.
class InstallHelper : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the helper runs only as root";
    if (std::system("command -v minisign >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "minisign is not installed";
    fs::permissions(root_.path(), static_cast<fs::perms>(0755));
  }
  // The signature line and then the package, as the updater hands them over.
  std::string signed_input(const std::string& package) {
    const fs::path pkg = root_.path() / "pkg.tar.gz";
    update_test::write_file(pkg, package);
    EXPECT_EQ(std::system(("minisign -S -s '" ZIZO_FIXTURES_DIR "/update-test.key' -m '" +
                           pkg.string() + "' >/dev/null")
                              .c_str()),
              0);
    return host::encode_base64(read_file(pkg.string() + ".minisig")) + "\n" + package;
  }
  // A bundle of release 0.7.4 with the helper in it (`outside`: beside it); the helper's path.
  fs::path make_bundle(bool folder_open = false, bool outside = false) {
    fs::remove_all(apps());
    update_test::write_file(exe(), "#!/bin/sh\necho old\n", 0755);
    update_test::write_file(bundle() / "Contents/Info.plist", info_plist());
    const fs::path helper = (outside ? apps() : bundle() / "Contents/MacOS") /
                            host::updater::install_helper_name(zizo::kProgramFileName);
    fs::copy_file(ZIZO_TEST_INSTALL_HELPER, helper);
    fs::permissions(apps(), static_cast<fs::perms>(folder_open ? 0777 : 0755));
    return helper;
  }
  // Runs `command` through the shell with the helper's standard error to a file; its status.
  int run(const std::string& command) {
    return WEXITSTATUS(std::system((command + " 2>'" + said_file().string() + "'").c_str()));
  }
  std::string said() const { return read_file(said_file()); }
  fs::path apps() const { return root_.path() / "apps"; }
  fs::path bundle() const { return apps() / "Quelto Zizo Rerired.app"; }
  fs::path exe() const { return bundle() / "Contents/MacOS/quelto-zizo-rerired"; }
  fs::path said_file() const { return root_.path() / "said"; }

  TempDir root_;
};

// It installs over its own bundle only a newer release that the key built into it signed, and
// refuses everything else with the bundle untouched.
TEST_F(InstallHelper, InstallsOnlyItsOwnSignedCallAndRefusesTheRest) {
  const std::string package = bundle_package("New.app", "new");
  const std::string good = signed_input(package);
  const std::string signature = good.substr(0, good.find('\n'));
  const std::string other_signature = signature.substr(0, 100) + "AAAA";
  const std::string older = signed_input(bundle_package("New.app", "new", "0.5.0"));
  const std::string same = signed_input(bundle_package("New.app", "new", "0.7.4"));
  struct Case {
    const char* name;
    std::string args;
    std::string input;
    const char* as = "";  // a setpriv prefix: run as another account
    int status;
    const char* says;  // the start of what it says on standard error, after "install-update: "
    bool folder_open = false;  // the bundle's folder is writable by others
    bool outside = false;      // the helper is a copy outside any bundle
  } cases[] = {
      {"no argument", "", good, "", 2, "usage:"},
      {"another argument", "--help", "", "", 2, "usage:"},
      {"one argument more", "install /etc/passwd", "", "", 2, "usage:"},
      {"not root", "install", good, "setpriv --reuid=65534 --regid=65534 --clear-groups ", 1,
       "install-update: it runs only as root"},
      {"no signature line", "install", package, "", 1, "install-update: "},
      {"a signature over other bytes", "install", good + "x", "", 1,
       "install-update: The signature verification failed"},
      {"a broken signature", "install", other_signature + "\n" + package, "", 1,
       "install-update: "},
      {"a folder others can write", "install", good, "", 1, "install-update: refusing to update ",
       true},
      {"outside a bundle", "install", good, "", 1,
       "install-update: this program does not lie in a bundle's Contents/MacOS", false, true},
      // Signed by the publisher long ago: it would roll every account back.
      {"an older signed release", "install", older, "", 1,
       "install-update: refusing the update package: its version 0.5.0 is not newer than the "
       "installed 0.7.4\n"},
      {"the installed release again", "install", same, "", 1,
       "install-update: refusing the update package: its version 0.7.4 is not newer than the "
       "installed 0.7.4\n"},
      {"its own signed package", "install", good, "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path helper = make_bundle(c.folder_open, c.outside);
    const auto before = update_test::snapshot(bundle());
    update_test::write_file(root_.path() / "input", c.input);
    EXPECT_EQ(run(std::string(c.as) + "'" + helper.string() + "' " + c.args + " <'" +
                  (root_.path() / "input").string() + "'"),
              c.status);
    EXPECT_TRUE(said().starts_with(c.says)) << said();
    if (c.status == 0) {
      EXPECT_EQ(read_file(exe()), "#!/bin/sh\necho new\n");
    } else {
      EXPECT_EQ(update_test::snapshot(bundle()), before);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(apps()), {}), c.outside ? 2 : 1);
  }
}

// Root runs nothing that a PATH could name, whatever PATH the caller left it.
TEST_F(InstallHelper, RunsNothingFoundThroughItsPath) {
  const fs::path evil = root_.path() / "evil", ran = root_.path() / "ran";
  for (const char* name : {"touch", "sh", "env", "mv", "rm", "cp", "tar", "gzip", "chmod", "chown",
                           "mkdir", "ln", "sync", "install", "minisign", "pkexec"})
    update_test::write_file(evil / name, "#!/bin/sh\necho \"$0\" >>'" + ran.string() + "'\n", 0755);
  const fs::path helper = make_bundle();
  update_test::write_file(root_.path() / "input", signed_input(bundle_package("New.app", "new")));
  EXPECT_EQ(run("PATH='" + evil.string() + "' '" + helper.string() + "' install <'" +
                (root_.path() / "input").string() + "'"),
            0)
      << said();
  EXPECT_EQ(read_file(exe()), "#!/bin/sh\necho new\n");
  EXPECT_FALSE(fs::exists(ran)) << read_file(ran);
}

// An input larger than the largest package the updater takes is refused without being read
// whole: as a file (as the updater passes it) from its size, through a pipe once one byte more
// came. The helper's peak memory shows how much it took in.
TEST_F(InstallHelper, ReadsNoMoreThanTheLargestPackage) {
  using host::updater::kMaxPackageBytes;
  const uint64_t size = kMaxPackageBytes + (64 << 20);
  const uint64_t mib = 1 << 20;
  const fs::path helper = make_bundle();
  const auto before = update_test::snapshot(bundle());
  const std::string head = signed_input(bundle_package("New.app", "new")).substr(0, 200) + "\n";
  struct Case {
    const char* name;
    bool pipe;
    uint64_t most_memory;
  } cases[] = {{"a file", false, 64 * mib}, {"a pipe", true, kMaxPackageBytes + 64 * mib}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int input = -1, feed = -1;
    if (c.pipe) {
      int fds[2];
      ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
      input = fds[0];
      feed = fds[1];
    } else {
      const fs::path file = root_.path() / "large";
      update_test::write_file(file, head);
      fs::resize_file(file, size);  // sparse: no disk for the rest
      input = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(input, 0);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, 0);
    posix_spawn_file_actions_addopen(&actions, 2, said_file().c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::string path = helper.string(), arg = "install";
    char* argv[] = {path.data(), arg.data(), nullptr};
    struct rusage self {};
    ::getrusage(RUSAGE_SELF, &self);
    const uint64_t ours = static_cast<uint64_t>(self.ru_maxrss) * 1024;
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input);
    uint64_t fed = 0;
    if (feed >= 0) {
      // Until the helper stops reading: it has ended once the pipe has no reader.
      const auto old = std::signal(SIGPIPE, SIG_IGN);
      std::string chunk = head + std::string(mib - head.size(), '\0');
      while (fed < size) {
        const ssize_t n = ::write(feed, chunk.data(), chunk.size());
        if (n <= 0) break;
        fed += static_cast<uint64_t>(n);
        chunk.assign(mib, '\0');
      }
      ::close(feed);
      std::signal(SIGPIPE, old);
      EXPECT_LT(fed, size) << "the helper read all of it";
    }
    int status = 0;
    struct rusage usage {};
    ASSERT_EQ(::wait4(pid, &status, 0, &usage), pid);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(said(), "install-update: refusing the update package: it is larger than " +
                          std::to_string(kMaxPackageBytes / mib) + " MiB\n");
    // The child's peak counts the test's own from before its exec.
    EXPECT_LT(static_cast<uint64_t>(usage.ru_maxrss) * 1024, ours + c.most_memory)
        << "peak memory in MiB: " << usage.ru_maxrss / 1024 << ", the test's " << ours / mib;
    EXPECT_EQ(update_test::snapshot(bundle()), before);
  }
}

}  // namespace
