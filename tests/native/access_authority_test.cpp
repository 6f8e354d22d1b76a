/*
 * Checks the command access authority built from the program's own permission catalogue and access
 * list. The tests cover which command keys each window label and origin may call, the exact
 * refusal text, and the scopes a grant hands over. Every test but the hand-made one shares a
 * single authority, including eight threads at once. The last tests weigh denials, wildcards and
 * remote grants, and test the wildcard compiler by itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "manifest/command_access_authority.h"

namespace {

using namespace zizo;
namespace json = host::json;

// A function-local static, so the catalogue and list are built once, on first use; C++ makes its
// initialisation thread-safe, which the concurrent test needs.
const CommandAccessAuthority& authority() {
  static const CommandAccessAuthority a(build_permission_catalogue(),
                                        build_access_list(build_permission_catalogue()));
  return a;
}

// A call from the local page: the label, the page's origin and true; remote() gives the same label
// a web origin and false.
host::CallOrigin local(std::string label) { return {std::move(label), "zizo://localhost", true}; }
host::CallOrigin remote(std::string label) {
  return {std::move(label), "https://example.com", false};
}

std::string refusal(const std::string& key) { return "Command " + key + " not allowed by ACL"; }

TEST(AccessAuthority, KeysByWindowLabel) {
  // A command key, the calling window label and whether the call is admitted; labels match whole
  // and case-sensitively, so Main, main2 and the empty label are refused where main passes.
  struct Case {
    const char* key;
    const char* label;
    bool admitted;
  } cases[] = {
      {"plugin:window|hide", "main", true},
      {"plugin:window|hide", "settings", true},
      {"plugin:window|hide", "Main", false},
      {"plugin:window|hide", "main2", false},
      {"plugin:window|hide", "", false},
      {"plugin:window|set_size", "settings", true},
      {"plugin:app|version", "settings", true},
      {"plugin:app|version", "SETTINGS", false},
      {"plugin:updater|download_and_install", "main", true},
      {"plugin:process|restart", "main", true},
      {"plugin:sql|execute", "main", true},
      {"plugin:notification|notify", "settings", true},
      // In the catalogue, but never granted.
      {"plugin:window|set_position", "main", false},
      {"plugin:window|show", "main", false},
      {"plugin:app|app_hide", "main", false},
      {"plugin:webview|print", "main", false},
      {"plugin:fs|read_file", "main", false},
      {"plugin:global-shortcut|register", "main", false},
      {"plugin:global-shortcut|unregister_all", "settings", false},
      // Names must match whole.
      {"plugin:window|hide ", "main", false},
      {"plugin:Window|hide", "main", false},
      {"plugin:window|hide|x", "main", false},
      {"plugin:nothing|here", "main", false},
  };
  for (const Case& c : cases) {
    auto r = authority().resolve(local(c.label), c.key);
    EXPECT_EQ(r.has_value(), c.admitted) << c.key << " from " << c.label;
    // Each refusal names the exact key asked for, trailing space or extra part included.
    if (!r) {
      EXPECT_EQ(r.error(), refusal(c.key));
    }
  }
}

// A web origin is refused for plugin keys and for own command names alike, even for names that
// exist nowhere.
TEST(AccessAuthority, RemoteOriginIsRefusedForEverything) {
  for (const char* key : {"plugin:window|hide", "plugin:sql|select", "plugin:fs|write_text_file"}) {
    auto r = authority().resolve(remote("main"), key);
    ASSERT_FALSE(r) << key;
    EXPECT_EQ(r.error(), refusal(key));
  }
  for (const char* name : {"get_db_url", "show_window", "no_such_command"}) {
    auto r = authority().allow_app_command(remote("main"), name);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error(), refusal(name));
  }
}

// From the local page, own commands are not checked against the label at all, so even an unknown
// name passes.
TEST(AccessAuthority, OwnCommandsPassFromAnyWindowOfOurPage) {
  for (const char* label : {"main", "settings", "Main", "other", ""})
    for (const char* name : {"get_db_url", "open_settings_window", "no_such_command"})
      EXPECT_TRUE(authority().allow_app_command(local(label), name)) << name << " from " << label;
}

// The access list grants select twice, yet resolving it gives an admission with empty allow and
// deny scopes, so the duplicate grant adds nothing.
TEST(AccessAuthority, DoubleGrantOfSelectAddsNothing) {
  const auto& grants = authority().access_list().allowed_commands.at("plugin:sql|select");
  EXPECT_EQ(grants.size(), 2u);
  auto r = authority().resolve(local("main"), "plugin:sql|select");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->allow.empty());
  EXPECT_TRUE(r->deny.empty());
}

// The write's only grant carries the home scope, exactly as the file plug-in reads it; whatever
// path the page sends ("..", links, outside home), the authority hands over the same scope and
// leaves the path to the plug-in's check.
TEST(AccessAuthority, TextFileWriteCarriesTheHomeScope) {
  for (const char* label : {"main", "settings"}) {
    for (int round = 0; round < 2; ++round) {  // the second round comes from the cache
      auto r = authority().resolve(local(label), "plugin:fs|write_text_file");
      ASSERT_TRUE(r) << label;
      ASSERT_EQ(r->allow.size(), 1u);
      EXPECT_EQ(json::serialize(r->allow[0]), R"({"path":"$HOME/**"})");
      EXPECT_TRUE(r->deny.empty());
    }
  }
  // A label outside the grant is refused, though main and settings are admitted.
  EXPECT_FALSE(authority().resolve(local("main2"), "plugin:fs|write_text_file"));
}

// Eight threads each make 500 pairs of calls on the shared authority, one admitted and one
// refused; any wrong answer bumps the atomic counter, which must end at zero.
TEST(AccessAuthority, ConcurrentTestsAgree) {
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        auto ok = authority().resolve(local("main"), "plugin:fs|write_text_file");
        auto no = authority().resolve(local("Main"), "plugin:fs|write_text_file");
        if (!ok || ok->allow.size() != 1 || no) ++wrong;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
}

// Grants this program does not have, to show how the test weighs them.
TEST(AccessAuthority, DenialsWildcardsAndRemoteGrants) {
  // tools grants hide to local windows labelled tool-*, site grants it to a window labelled main
  // on a remote origin matching the URL pattern, and tool_x denies it to tool-x.
  AccessList list;
  auto pattern = [](const char* p) { return *WildcardPattern::compile(p); };
  CommandGrant tools;
  tools.windows.push_back(pattern("tool-*"));
  CommandGrant site;
  site.origin.local = false;
  site.origin.remote_url = pattern("https://*.tamsel.app/*");
  site.windows.push_back(pattern("main"));
  CommandGrant tool_x;
  tool_x.windows.push_back(pattern("tool-x"));
  list.allowed_commands["plugin:window|hide"] = {tools, site};
  list.denied_commands["plugin:window|hide"] = {tool_x};
  // Own commands are checked against this list too, so get_db_url, granted nowhere here, is
  // refused below.
  list.own_commands_checked = true;
  CommandAccessAuthority a(PermissionCatalogue{}, std::move(list));
  EXPECT_TRUE(a.resolve(local("tool-1"), "plugin:window|hide"));
  EXPECT_FALSE(a.resolve(local("tool-x"), "plugin:window|hide"));  // denied outweighs allowed
  // main from the local page fits only the site grant, whose origin is remote, so the call is
  // refused.
  EXPECT_FALSE(a.resolve(local("main"), "plugin:window|hide"));
  EXPECT_TRUE(a.resolve({"main", "https://www.tamsel.app/page", false}, "plugin:window|hide"));
  EXPECT_FALSE(a.resolve({"main", "https://evil.example/", false}, "plugin:window|hide"));
  EXPECT_FALSE(a.allow_app_command(local("main"), "get_db_url"));  // checked, and not granted
}

// Glob matching over the whole text: * takes any run, even an empty one, ? takes one character,
// [..] is a set or range with ! to negate, and a backslash makes the next character literal. For
// example, *a*a* matches banana with the stars taking b, n and na.
TEST(AccessAuthority, WildcardPatterns) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},
      {"main", "mai", false},
      {"*", "", true},
      {"m*n", "main", true},
      {"m*n", "mains", false},
      {"?ain", "main", true},
      {"*a*a*", "banana", true},
      {"[mn]ain", "nain", true},
      {"[!m]ain", "main", false},
      {"w[0-9]", "w7", true},
      {"w[0-9]", "wx", false},
      {"a\\*", "a*", true},
      {"a\\*", "ab", false},
  };
  for (const Case& c : cases) {
    auto p = WildcardPattern::compile(c.pattern);
    ASSERT_TRUE(p) << c.pattern;
    EXPECT_EQ(p->matches(c.text), c.match) << c.pattern << " ~ " << c.text;
  }
  // An unclosed set, a trailing backslash and a reversed range all fail to compile.
  for (const char* bad : {"[abc", "a\\", "[z-a]"})
    EXPECT_FALSE(WildcardPattern::compile(bad)) << bad;
}

}  // namespace
