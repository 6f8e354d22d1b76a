#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "host/base/base64.h"
#include "host/plugins/updater/installer.h"
#include "update_test_support.h"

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
    update_test::write_file(exe(), "#!/bin/sh\necho old\n", 0755);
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
  bool tmp_is_empty() const {
    return fs::is_empty(tmp_) && std::distance(fs::directory_iterator(apps_), {}) == 1;
  }
  void expect_untouched() {
    EXPECT_EQ(read_file(exe()), "#!/bin/sh\necho old\n");
    EXPECT_TRUE(tmp_is_empty());
  }

  TempDir root_;
  fs::path apps_, tmp_, bundle_;
  std::string old_tmpdir_;
};

TEST_F(Installer, ReplacesTheBundleUnderItsOwnName) {
  auto ok = install_package(bundle_package("Other Name.app", "new"), "", bundle_);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(read_file(exe()), "#!/bin/sh\necho new\n");
  EXPECT_EQ(fs::status(exe()).permissions() & fs::perms::all, static_cast<fs::perms>(0755));
  EXPECT_EQ(read_file(bundle_ / "Contents/Info.plist"), info_plist());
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
       {"New.app/Contents/Info.plist", info_plist()},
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
      info_plist() + "' > Any.app/Contents/Info.plist && ";
  for (const Case& c : cases) {
    fs::remove_all(bundle_);
    update_test::write_file(exe(), "#!/bin/sh\necho old\n", 0755);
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
                          {"New.app/Contents/Info.plist", info_plist()}});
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
       {{exe_path, "#!/bin/sh\n", 0644}, {"New.app/Contents/Info.plist", info_plist()}},
       "its program Contents/MacOS/quelto-zizo-rerired is not executable"},
      {"another program named",
       {{exe_path, "#!/bin/sh\n", 0755}, {"New.app/Contents/Info.plist", info_plist("other")}},
       "its program Contents/MacOS/other is missing"},
      {"a folder",
       {{exe_path, "", 0755, Entry::kDir}, {"New.app/Contents/Info.plist", info_plist()}},
       "its program Contents/MacOS/quelto-zizo-rerired is not a regular file"},
      {"a path",
       {{exe_path, "#!/bin/sh\n", 0755},
        {"New.app/Contents/Info.plist", info_plist("../MacOS/quelto-zizo-rerired")}},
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

}  // namespace

namespace {

// The install helper as root runs it, called directly: it installs over its own bundle only
// what the key built into it signed, and refuses everything else with the bundle untouched.
TEST(InstallHelper, InstallsOnlyItsOwnSignedCallAndRefusesTheRest) {
  if (::geteuid() != 0) GTEST_SKIP() << "the helper runs only as root";
  if (std::system("command -v minisign >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "minisign is not installed";
  TempDir root;
  fs::permissions(root.path(), static_cast<fs::perms>(0755));
  const fs::path pkg = root.path() / "pkg.tar.gz";
  update_test::write_file(pkg, bundle_package("New.app", "new"));
  ASSERT_EQ(std::system(("minisign -S -s '" ZIZO_FIXTURES_DIR "/update-test.key' -m '" +
                         pkg.string() + "' >/dev/null")
                            .c_str()),
            0);
  const std::string signature = host::encode_base64(read_file(pkg.string() + ".minisig"));
  const std::string other_signature =
      host::encode_base64(read_file(pkg.string() + ".minisig")).substr(0, 100) + "AAAA";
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
      {"no argument", "", signature + "\n" + read_file(pkg), "", 2, "usage:"},
      {"another argument", "--help", "", "", 2, "usage:"},
      {"one argument more", "install /etc/passwd", "", "", 2, "usage:"},
      {"not root", "install", signature + "\n" + read_file(pkg),
       "setpriv --reuid=65534 --regid=65534 --clear-groups ", 1,
       "install-update: it runs only as root"},
      {"no signature line", "install", read_file(pkg), "", 1, "install-update: "},
      {"a signature over other bytes", "install",
       host::encode_base64(read_file(pkg.string() + ".minisig")) + "\n" + read_file(pkg) + "x", "",
       1, "install-update: The signature verification failed"},
      {"a broken signature", "install", other_signature + "\n" + read_file(pkg), "", 1,
       "install-update: "},
      {"a folder others can write", "install", signature + "\n" + read_file(pkg), "", 1,
       "install-update: refusing to update ", true},
      {"outside a bundle", "install", signature + "\n" + read_file(pkg), "", 1,
       "install-update: this program does not lie in a bundle's Contents/MacOS", false, true},
      {"its own signed package", "install", signature + "\n" + read_file(pkg), "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path apps = root.path() / "apps";
    fs::remove_all(apps);
    const fs::path bundle = apps / "Quelto Zizo Rerired.app";
    update_test::write_file(bundle / "Contents/MacOS/quelto-zizo-rerired", "#!/bin/sh\necho old\n",
                            0755);
    update_test::write_file(bundle / "Contents/Info.plist", info_plist());
    fs::path helper = bundle / "Contents/MacOS" / host::updater::kInstallHelperName;
    if (c.outside) helper = apps / host::updater::kInstallHelperName;
    fs::copy_file(ZIZO_TEST_INSTALL_HELPER, helper);
    fs::permissions(apps, static_cast<fs::perms>(c.folder_open ? 0777 : 0755));
    update_test::write_file(root.path() / "input", c.input);
    const std::string command = std::string(c.as) + "'" + helper.string() + "' " + c.args + " <'" +
                                (root.path() / "input").string() + "' 2>'" +
                                (root.path() / "said").string() + "'";
    const int status = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    EXPECT_TRUE(read_file(root.path() / "said").starts_with(c.says))
        << read_file(root.path() / "said");
    EXPECT_EQ(read_file(bundle / "Contents/MacOS/quelto-zizo-rerired"),
              c.status == 0 ? "#!/bin/sh\necho new\n" : "#!/bin/sh\necho old\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(apps), {}), c.outside ? 2 : 1);
  }
}

}  // namespace
