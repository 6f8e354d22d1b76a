/*
 * Tests the refresh that brings an installed prefix's menu entry and theme icons in line with the
 * bundle found from the resource folder, together with the external cache tools it runs. Most
 * tests lay out a fake install with Installed, give it logging shell scripts from FakeTools and
 * call icon_refresh_task directly, then check the error text, which tools ran and which files
 * changed. Two tests use the real install and desktop tools where they are present, one runs the
 * root install helper on a signed package, and the last checks through
 * start_refresh_icon_registration that waiting tools do not hold the worker pool.
 */
#include "update/icon_registration.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <vector>

#include "host/base/base64.h"
#include "host/plugins/updater/installer.h"
#include "host/run/worker_pool.h"
#include "manifest/app_manifest.h"
#include "test_app.h"
#include "update_test_support.h"

namespace fs = std::filesystem;
using update_test::read_file;
using update_test::TempDir;
using update_test::write_file;
using zizo::IconRefreshTools;

namespace {

// The identifier names the installed entry, the template and the icon files, and the bundle name
// is the folder that the install layout places under lib.
const std::string kId = "com.tamsel.app";
const std::string kBundleName = "Quelto Zizo Rerired.app";

// A bundle's "Info.plist" with its program, identifier and release.
std::string plist_with_id(const std::string& version = "0.7.4") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
         "<key>CFBundleExecutable</key><string>quelto-zizo-rerired</string>"
         "<key>CFBundleIdentifier</key><string>" +
         kId + "</string><key>CFBundleShortVersionString</key><string>" + version +
         "</string></dict></plist>\n";
}

// The template entry a bundle ships, whose Exec line is rewritten for the prefix's launcher when
// it is installed.
const std::string kEntry =
    "[Desktop Entry]\nType=Application\nName=Quelto Zizo Rerired\nIcon=com.tamsel.app\n"
    "Exec=quelto-zizo-rerired\n";

// A prefix laid out as an install leaves it, with a bundle that an update has just replaced.
struct Installed {
  // Declared first because every path below is built from it, and members are initialised in
  // declaration order.
  TempDir dir;
  fs::path prefix = dir.path() / "prefix";
  fs::path bundle = prefix / "lib/quelto-zizo-rerired" / kBundleName;
  fs::path resources = bundle / "Contents/Resources";
  fs::path theme = prefix / "share/icons/hicolor";
  fs::path entry = prefix / "share/applications" / (kId + ".desktop");
  Installed() {
    write_file(bundle / "Contents/Info.plist", plist_with_id());
    write_file(resources / (kId + ".desktop"), kEntry);
    write_file(resources / "icons/32x32.png", "new 32");
    // An empty cache file in the theme, whose presence makes the refresh run the icon cache tool.
    write_file(theme / "icon-theme.cache", "");
    // A stale installed entry that a refresh should replace, or keep when there is nothing to
    // refresh.
    write_file(entry, "old entry");
  }
};

// Tools in a folder of their own that write down how they were called.
struct FakeTools {
  TempDir dir;
  // Each script appends its name and arguments to calls.log and then runs the given body, and the
  // returned tools search only this folder.
  IconRefreshTools tools(const std::string& icon_cache_body = "exit 0\n",
                         const std::string& desktop_db_body = "exit 0\n") {
    for (const auto& [name, body] : {std::pair{"gtk-update-icon-cache", icon_cache_body},
                                     std::pair{"update-desktop-database", desktop_db_body}})
      write_file(dir.path() / name,
                 "#!/bin/sh\necho \"" + std::string(name) + " $*\" >> '" + log() + "'\n" + body,
                 0755);
    return {{dir.path()}};
  }
  std::string log() const { return (dir.path() / "calls.log").string(); }
  std::string calls() const { return read_file(log()); }
};

TEST(IconRegistration, ToolFailuresAnswerTheirStandardErrorAndStopTheRefresh) {
  // Standard error is trimmed and standard output ignored, and an empty standard error or an end
  // by a signal gives an empty error. Invalid bytes come back replaced. A failing first tool stops
  // the refresh, so the second tool runs only in the last case.
  struct Case {
    const char* name;
    std::string icon_cache;
    std::string desktop_db;
    std::string error;
    bool desktop_db_runs;
  } cases[] = {
      {"a message with blanks around it", "echo '  cannot write cache' >&2; echo ignored; exit 1\n",
       "exit 0\n", "cannot write cache", false},
      {"no message", "exit 3\n", "exit 0\n", "", false},
      {"invalid UTF-8", "printf 'bad \\377\\376 bytes' >&2; exit 1\n", "exit 0\n",
       "bad \xEF\xBF\xBD\xEF\xBF\xBD bytes", false},
      {"an end by a signal", "kill -9 $$\n", "exit 0\n", "", false},
      {"the second tool", "exit 0\n", "echo 'no database' >&2; exit 2\n", "no database", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installed installed;
    FakeTools fake;
    auto r = zizo::icon_refresh_task(installed.bundle, fake.tools(c.icon_cache, c.desktop_db));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    // The call log shows whether the second tool was started.
    EXPECT_EQ(fake.calls().find("update-desktop-database") != std::string::npos, c.desktop_db_runs);
  }

  // A tool that is there but cannot be started (its interpreter is missing).
  Installed installed;
  FakeTools fake;
  auto tools = fake.tools();
  // Overwritten after tools() so that the folder still holds both scripts but this one cannot
  // start, and the error names the tool and the system's reason.
  write_file(fake.dir.path() / "gtk-update-icon-cache", "#!/nonexistent/sh\n", 0755);
  EXPECT_EQ(zizo::icon_refresh_task(installed.bundle, tools).error(),
            "failed to run gtk-update-icon-cache: No such file or directory");
}

TEST(IconRegistration, ToolsRunWhereInstalledOnTheInstallsFolders) {
  Installed installed;
  FakeTools fake;
  ASSERT_TRUE(zizo::icon_refresh_task(installed.bundle, fake.tools()));
  // The exact arguments: the cache tool on the prefix's theme, then the database tool on its
  // applications folder.
  EXPECT_EQ(fake.calls(), "gtk-update-icon-cache -q -t -f " + installed.theme.string() +
                              "\nupdate-desktop-database -q " +
                              (installed.prefix / "share/applications").string() + "\n");

  // A theme without a cache gets none; with no tools at all the files are still in line.
  fs::remove(installed.theme / "icon-theme.cache");
  fs::remove(fake.log());
  // With the cache file gone, the icon tool is skipped and no cache is created.
  ASSERT_TRUE(zizo::icon_refresh_task(installed.bundle, fake.tools()));
  EXPECT_EQ(fake.calls(), "update-desktop-database -q " +
                              (installed.prefix / "share/applications").string() + "\n");
  EXPECT_FALSE(fs::exists(installed.theme / "icon-theme.cache"));
  write_file(installed.resources / "icons/32x32.png", "newer 32");
  // With no folders no tool is found, yet the refresh succeeds and copies the 32 icon into the
  // theme under the identifier's name.
  ASSERT_TRUE(zizo::icon_refresh_task(installed.bundle, IconRefreshTools{{}}));
  EXPECT_EQ(read_file(installed.theme / "32x32/apps" / (kId + ".png")), "newer 32");
}

TEST(IconRegistration, FoldersOnTheWayAreFollowedOnlyWhereNoOtherAccountCouldPlantALink) {
  struct Case {
    const char* name;
    unsigned share_mode;
    bool refreshed;
  } cases[] = {
      {"a share folder that is a link, in the user's own prefix", 0755, true},
      {"a link in a folder that every account may write", 0777, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installed installed;
    const fs::path elsewhere = installed.dir.path() / "elsewhere";
    fs::create_directories(elsewhere);
    fs::remove_all(installed.theme.parent_path());
    // share/icons becomes a link to a folder outside the prefix.
    fs::create_directory_symlink(elsewhere, installed.theme.parent_path());  // share/icons
    // At 0755 only the owner could have planted the link, so it is followed. At 0777 any account
    // could have, so opening through it fails.
    fs::permissions(installed.prefix / "share", static_cast<fs::perms>(c.share_mode));
    auto r = zizo::icon_refresh_task(installed.bundle, IconRefreshTools{{}});
    EXPECT_EQ(bool(r), c.refreshed);
    EXPECT_EQ(read_file(elsewhere / "hicolor/32x32/apps" / (kId + ".png")),
              c.refreshed ? "new 32" : "");
    if (!r) {
      EXPECT_NE(r.error().find("cannot open"), std::string::npos) << r.error();
    }
  }
}

// Each case succeeds without running a tool, touching the installed entry or creating icons.
TEST(IconRegistration, NothingToRefreshForABuildFolderOrAnotherAccountsBundle) {
  struct Case {
    const char* name;
    std::function<fs::path(Installed&)> bundle;
    bool skip_unless_root = false;
  } cases[] = {
      {"the build folder's bundle",
       [](Installed&) { return fs::path(ZIZO_BUILD_DIR) / kBundleName; }},
      {"a bundle outside an install's layout",
       [](Installed& in) {
         const fs::path moved = in.dir.path() / "elsewhere" / kBundleName;
         fs::create_directories(moved.parent_path());
         fs::rename(in.bundle, moved);
         return moved;
       }},
      {"an install for every account, refreshed by one user",
       [](Installed& in) {
         // Gives the bundle to an owner other than root, the account running this case.
         EXPECT_EQ(::chown(in.bundle.c_str(), 65534, 65534), 0);
         return in.bundle;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.skip_unless_root && ::geteuid() != 0) continue;  // giving a folder away needs root
    Installed installed;
    FakeTools fake;
    const fs::path bundle = c.bundle(installed);
    EXPECT_TRUE(zizo::icon_refresh_task(bundle, fake.tools()));
    EXPECT_EQ(fake.calls(), "");
    EXPECT_EQ(read_file(installed.entry), "old entry");
    EXPECT_FALSE(fs::exists(installed.theme / "32x32"));
  }
  // The bundle is the folder above Contents/Resources, and a path without those parents gives
  // nothing.
  EXPECT_FALSE(zizo::bundle_from_resource_dir("/"));
  EXPECT_FALSE(zizo::bundle_from_resource_dir("/Resources"));
  EXPECT_EQ(zizo::bundle_from_resource_dir("/Apps/Z.app/Contents/Resources"), "/Apps/Z.app");
}

TEST(IconRegistration, TheMenuEntryNamesThePrefixsLauncherAsTheInstallDoes) {
  struct Case {
    const char* launcher;
    const char* exec;
  } cases[] = {
      {"/usr/local/bin/quelto-zizo-rerired", "/usr/local/bin/quelto-zizo-rerired"},
      {"/home/a b/bin/z", R"("/home/a b/bin/z")"},
      {R"(/x/"q"$d`b`\s/z)", R"("/x/\\"q\\"\\$d\\`b\\`\\\\s/z")"},
      {"/x/100%/z", "/x/100%%/z"},
  };
  const std::string entry = "[Desktop Entry]\nName=Z\nExec=old\n\n[Desktop Action new]\nExec=old";
  // A plain path is kept and one with a space is quoted. Inside the quotes, each double quote,
  // dollar, backtick and backslash gets a backslash, and then every backslash is doubled. So a
  // double quote becomes \\" and a backslash becomes four backslashes, while % becomes %%.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.launcher);
    auto text = host::updater::entry_for_launcher(entry, c.launcher);
    ASSERT_TRUE(text);
    // Only the Exec of the first group changes, and the action group's Exec is left alone.
    EXPECT_EQ(*text, "[Desktop Entry]\nName=Z\nExec=" + std::string(c.exec) +
                         "\n\n[Desktop Action new]\nExec=old");
  }
  // A launcher path containing a newline is refused.
  EXPECT_FALSE(host::updater::entry_for_launcher(entry, "/a\nb/z"));
}

// The real install into a prefix of its own, a bundle that brings new icons and a new entry,
// and the desktop's own tools.
TEST(IconRegistration, AnInstalledPrefixIsBroughtInLineWithTheNewBundle) {
  // System tools at fixed paths; without any one of them the test is skipped.
  const fs::path icon_cache_tool = "/usr/bin/gtk-update-icon-cache";
  const fs::path desktop_db_tool = "/usr/bin/update-desktop-database";
  const fs::path validate = "/usr/bin/desktop-file-validate";
  for (const fs::path& tool : {icon_cache_tool, desktop_db_tool, validate})
    if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not installed";
  TempDir root;
  // A space in the prefix checks that both the install and the entry quote it.
  const fs::path prefix = root.path() / "my prefix";
  const std::string install = "cmake --install '" ZIZO_BUILD_DIR "' --prefix '" + prefix.string() +
                              "' >'" + (root.path() / "log").string() + "' 2>&1";
  ASSERT_EQ(std::system(install.c_str()), 0) << read_file(root.path() / "log");
  const fs::path bundle = prefix / "lib/quelto-zizo-rerired" / kBundleName;
  const fs::path resources = bundle / "Contents/Resources";
  const fs::path theme = prefix / "share/icons/hicolor";
  const fs::path applications = prefix / "share/applications";
  const fs::path entry = applications / (kId + ".desktop");
  const std::string installed_entry = read_file(entry);
  // The install wrote the launcher quoted, as entry_for_launcher does for a path with a space.
  ASSERT_NE(installed_entry.find("\nExec=\"" + prefix.string() + "/bin/quelto-zizo-rerired\"\n"),
            std::string::npos)
      << installed_entry;

  // What the update brought: other pictures, a new size and another comment.
  const std::string big = read_file(resources / "icons/128x128@2x.png");
  // 32 and 64 now hold the 128@2x picture, so changed contents must be copied over.
  write_file(resources / "icons/32x32.png", big);
  write_file(resources / "icons/64x64.png", big);
  std::string template_entry = read_file(resources / (kId + ".desktop"));
  const std::string old_comment = "Comment=Floating mechanical-keypad mood rerired";
  ASSERT_NE(template_entry.find(old_comment), std::string::npos);
  template_entry.replace(template_entry.find(old_comment), old_comment.size(),
                         "Comment=A newer comment");
  write_file(resources / (kId + ".desktop"), template_entry);
  // An installed icon that leads elsewhere is replaced, its target left alone.
  const fs::path victim = root.path() / "victim.png";
  write_file(victim, "not ours");
  const fs::path icon128 = theme / "128x128/apps" / (kId + ".png");
  fs::remove(icon128);
  // The installed 128 icon becomes a link to an outside file, which the refresh must replace as a
  // link.
  fs::create_symlink(victim, icon128);
  // The theme has a cache (as a system's has), made long ago.
  ASSERT_EQ(
      std::system(("'" + icon_cache_tool.string() + "' -q -t -f '" + theme.string() + "'").c_str()),
      0);
  // The cache gets a fixed old time so that a rebuilt cache shows a later mtime.
  const timespec long_ago[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (theme / "icon-theme.cache").c_str(), long_ago, 0), 0);
  // Removed so that its return shows the database tool ran.
  fs::remove(applications / "mimeinfo.cache");

  testing_support::RunningApp app([&](std::unique_ptr<host::HeadlessBackend> backend) {
    host::AppBuilder builder;
    // The resource folder is reached through MacOS/.., so the bundle must be found from a path
    // that is not normalised.
    builder.resource_dir(bundle / "Contents/MacOS/../Resources");
    host::AppContext context;
    context.identifier = kId;
    context.windows = {host::WindowConfig{}};
    return std::move(*std::move(builder).build(std::move(context), std::move(backend)));
  });
  // Starts a refresh on the main thread and blocks this thread until the Responder delivers its
  // result.
  auto refresh = [&] {
    std::promise<host::CallResult> done;
    app.on_main([&] {
      zizo::start_refresh_icon_registration(
          app.handle(), host::Responder([&](host::CallResult r) { done.set_value(std::move(r)); }));
    });
    return done.get_future().get();
  };
  auto answer = refresh();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->is_null());

  const std::string expected_entry =
      *host::updater::entry_for_launcher(template_entry, prefix / "bin/quelto-zizo-rerired");
  EXPECT_EQ(read_file(entry), expected_entry);
  EXPECT_NE(expected_entry.find("Comment=A newer comment"), std::string::npos);
  // Exec is the same as the install wrote.
  EXPECT_EQ(expected_entry.substr(expected_entry.find("\nExec=")),
            installed_entry.substr(installed_entry.find("\nExec=")));
  EXPECT_EQ(std::system(("'" + validate.string() + "' '" + entry.string() + "'").c_str()), 0);
  // Each theme size with the bundle picture expected in it, where both the 256 and the @2 folders
  // get the 128@2x picture.
  for (const auto& [size, file] : {std::pair{"32x32", "32x32.png"},
                                   {"64x64", "64x64.png"},
                                   {"128x128", "128x128.png"},
                                   {"256x256", "128x128@2x.png"},
                                   {"128x128@2", "128x128@2x.png"}}) {
    SCOPED_TRACE(size);
    const fs::path icon = theme / size / "apps" / (kId + ".png");
    EXPECT_EQ(read_file(icon), read_file(resources / "icons" / file));
    // The former link is now a regular file with mode 0644.
    EXPECT_EQ(fs::symlink_status(icon).type(), fs::file_type::regular);
    EXPECT_EQ(fs::status(icon).permissions(), static_cast<fs::perms>(0644));
  }
  EXPECT_EQ(read_file(victim), "not ours");
  struct stat cache;
  ASSERT_EQ(::stat((theme / "icon-theme.cache").c_str(), &cache), 0);
  EXPECT_GT(cache.st_mtim.tv_sec, long_ago[1].tv_sec);
  EXPECT_TRUE(fs::exists(applications / "mimeinfo.cache"));
  // Nothing of the program's but its own names.
  for (const auto& e : fs::recursive_directory_iterator(prefix / "share")) {
    const std::string name = e.path().filename().string();
    if (!e.is_regular_file()) continue;
    EXPECT_TRUE(name.starts_with(kId) || name == "icon-theme.cache" || name == "mimeinfo.cache")
        << e.path();
  }

  // Once in line, a second refresh leaves the files as they are.
  struct stat before;
  ASSERT_EQ(::stat(entry.c_str(), &before), 0);
  ASSERT_TRUE(refresh());
  struct stat after;
  ASSERT_EQ(::stat(entry.c_str(), &after), 0);
  // The same inode shows that the second refresh did not replace the entry.
  EXPECT_EQ(before.st_ino, after.st_ino);
}

// An install for every account: the helper, as root, swaps in the signed bundle and brings the
// prefix's menu entry and icons in line with it.
TEST(IconRegistration, TheInstallHelperBringsRootsPrefixInLine) {
  if (::geteuid() != 0) GTEST_SKIP() << "the helper runs only as root";
  if (std::system("command -v minisign >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "minisign is not installed";
  TempDir root;
  fs::permissions(root.path(), static_cast<fs::perms>(0755));
  const fs::path prefix = root.path() / "usr-local";
  const fs::path bundle = prefix / "lib/quelto-zizo-rerired" / kBundleName;
  write_file(bundle / "Contents/MacOS/quelto-zizo-rerired", "#!/bin/sh\necho old\n", 0755);
  write_file(bundle / "Contents/Info.plist", plist_with_id());
  const fs::path helper =
      bundle / "Contents/MacOS" / host::updater::install_helper_name(zizo::kProgramFileName);
  fs::copy_file(ZIZO_TEST_INSTALL_HELPER, helper);
  write_file(prefix / "share/applications" / (kId + ".desktop"), "old entry");

  using update_test::Entry;
  const std::string top = "New.app";
  const fs::path pkg = root.path() / "pkg.tar.gz";
  // The package's top folder has a name other than the installed bundle's, and its entry and icon
  // are 0600 in the archive.
  write_file(pkg, update_test::make_tar_gz({
                      {top, "", 0755, Entry::kDir},
                      {top + "/Contents", "", 0755, Entry::kDir},
                      {top + "/Contents/MacOS", "", 0755, Entry::kDir},
                      {top + "/Contents/MacOS/quelto-zizo-rerired", "#!/bin/sh\necho new\n", 0755},
                      {top + "/Contents/Info.plist", plist_with_id("0.8.0"), 0644},
                      {top + "/Contents/Resources", "", 0755, Entry::kDir},
                      {top + "/Contents/Resources/" + kId + ".desktop", kEntry, 0600},
                      {top + "/Contents/Resources/icons", "", 0755, Entry::kDir},
                      {top + "/Contents/Resources/icons/32x32.png", "new 32", 0600},
                  }));
  ASSERT_EQ(std::system(("minisign -S -s '" ZIZO_FIXTURES_DIR "/update-test.key' -m '" +
                         pkg.string() + "' >/dev/null")
                            .c_str()),
            0);
  // The helper's input is the signature in base64 on one line, followed by the package bytes.
  write_file(root.path() / "input",
             host::encode_base64(read_file(pkg.string() + ".minisig")) + "\n" + read_file(pkg));
  const std::string command = "'" + helper.string() + "' install <'" +
                              (root.path() / "input").string() + "' 2>'" +
                              (root.path() / "said").string() + "'";
  // Standard error goes to said, which is shown on failure.
  const int status = std::system(command.c_str());
  ASSERT_EQ(WEXITSTATUS(status), 0) << read_file(root.path() / "said");
  EXPECT_EQ(read_file(bundle / "Contents/MacOS/quelto-zizo-rerired"), "#!/bin/sh\necho new\n");
  EXPECT_EQ(read_file(prefix / "share/applications" / (kId + ".desktop")),
            *host::updater::entry_for_launcher(kEntry, prefix / "bin/quelto-zizo-rerired"));
  const fs::path icon = prefix / "share/icons/hicolor/32x32/apps" / (kId + ".png");
  EXPECT_EQ(read_file(icon), "new 32");
  struct stat st;
  ASSERT_EQ(::stat(icon.c_str(), &st), 0);
  // The installed icon is owned by root with mode 0644, whatever mode the archive gave it.
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(IconRegistration, CommandRunsItsToolsOnTheBlockingPool) {
  Installed installed;
  FakeTools fake;
  testing_support::RunningApp app([&](std::unique_ptr<host::HeadlessBackend> backend) {
    host::AppBuilder builder;
    builder.resource_dir(installed.bundle / "Contents/MacOS/../Resources");
    host::AppContext context;
    context.identifier = kId;
    context.windows = {host::WindowConfig{}};
    return std::move(*std::move(builder).build(std::move(context), std::move(backend)));
  });
  // Tools that hang (more of them than there are workers) keep no worker: a short task still
  // runs, and each call answers once its tool has ended.
  const unsigned hanging = app.handle().workers().size() + 2;
  const std::string go = (fake.dir.path() / "go").string();
  // Each icon-cache script loops until the go file exists.
  auto waiting = fake.tools("while [ ! -e '" + go + "' ]; do sleep 0.05; done\n");
  std::vector<std::future<host::CallResult>> answers;
  std::vector<std::promise<host::CallResult>> promises(hanging);
  for (auto& p : promises) answers.push_back(p.get_future());
  app.on_main([&] {
    for (auto& p : promises)
      zizo::start_refresh_icon_registration(
          app.handle(), host::Responder([&p](host::CallResult r) { p.set_value(std::move(r)); }),
          waiting);
  });
  std::promise<void> ran;
  app.handle().workers().post([&] { ran.set_value(); });
  // The short task runs while every refresh is still waiting.
  EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  // No answer is given while its tool is still running.
  EXPECT_EQ(answers.front().wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  // Creating go lets every tool end, after which each refresh answers with success.
  write_file(go, "");
  for (auto& a : answers) {
    ASSERT_EQ(a.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(a.get());
  }
}

}  // namespace
