/*
 * Checks the permission catalogue built by build_permission_catalogue: its entries and counts, how
 * identifiers resolve to allowed and denied command keys, the file scopes, and the JSON form of
 * scope values. It also checks that build_access_list turns the application's grants into the
 * expected access list. Every test reads one catalogue, built once by catalogue(). The resolve()
 * helper reports a failed lookup as a test failure and keeps going with an empty result.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "manifest/access_list.h"
#include "manifest/permission_catalogue.h"

namespace {

using namespace zizo;
namespace json = host::json;
using Keys = std::vector<std::string>;

// Built on first use and shared by all tests, so the catalogue is constructed once per test run.
const PermissionCatalogue& catalogue() {
  static const PermissionCatalogue c = build_permission_catalogue();
  return c;
}

// A failed lookup is recorded as a test failure, with the identifier and the error text, rather
// than thrown; an empty ResolvedPermission is returned so the calling test can keep going.
ResolvedPermission resolve(const std::string& id) {
  auto r = catalogue().resolve(id);
  EXPECT_TRUE(r) << id << ": " << (r ? "" : r.error());
  return r.value_or(ResolvedPermission{});
}

// Counts keys per module name, which is the text between the 7-character "plugin:" prefix and the
// '|'; for example, "plugin:app|version" gives substr(7, 10 - 7), which is "app".
std::map<std::string, int> count_by_module(const Keys& keys) {
  std::map<std::string, int> out;
  for (const std::string& k : keys) out[k.substr(7, k.find('|') - 7)]++;
  return out;
}

// Collects the "path" member of each allowed scope value's JSON form, in rule order; a rule with
// no allowed scope gives an empty list.
std::vector<std::string> scope_paths(const PermissionRule& rule) {
  std::vector<std::string> out;
  for (const ScopeValue& v : rule.allowed_scope.value_or(std::vector<ScopeValue>{}))
    out.push_back(std::string(to_json(v)->as_object().at("path").as_string()));
  return out;
}

// The rows are written in ascending key order, and the loop walks entries() in step with them, so
// a missing, extra or reordered entry shows up as a key mismatch.
TEST(ManifestCatalogue, EntriesInKeyOrderWithTheirCounts) {
  struct Row {
    const char* key;
    size_t rules, bundles, defaults;
  } rows[] = {{"autostart", 6, 0, 3},
              {"core", 0, 0, 9},
              {"core:app", 30, 0, 8},
              {"core:event", 8, 0, 4},
              {"core:image", 10, 0, 5},
              {"core:menu", 44, 0, 22},
              {"core:path", 16, 0, 8},
              {"core:resources", 2, 0, 1},
              {"core:tray", 24, 0, 12},
              {"core:webview", 36, 0, 4},
              {"core:window", 156, 0, 28},
              {"dialog", 10, 0, 3},
              {"fs", 140, 151, 3},
              {"global-shortcut", 10, 0, 0},
              {"notification", 32, 0, 16},
              {"process", 4, 0, 2},
              {"sql", 8, 0, 3},
              {"updater", 8, 0, 4}};
  // Asserted first so that rows[i++] below cannot run past the table.
  ASSERT_EQ(catalogue().entries().size(), std::size(rows));
  size_t i = 0, rules = 0, bundles = 0, scope_values = 0;
  for (const auto& [key, entry] : catalogue().entries()) {
    const Row& row = rows[i++];
    EXPECT_EQ(key, row.key);
    EXPECT_EQ(entry.rules.size(), row.rules) << key;
    EXPECT_EQ(entry.bundles.size(), row.bundles) << key;
    // Every entry, including one with no rules such as "core", must have a default bundle named
    // "default".
    ASSERT_TRUE(entry.default_bundle) << key;
    EXPECT_EQ(entry.default_bundle->identifier, "default");
    EXPECT_EQ(entry.default_bundle->members.size(), row.defaults) << key;
    EXPECT_FALSE(entry.document);
    for (const auto& [id, rule] : entry.rules) {
      EXPECT_EQ(id, rule.identifier);
      // None of the catalogue's rules carry a description, platform list, denied scope or version.
      EXPECT_FALSE(rule.description || rule.platforms || rule.denied_scope || rule.version) << id;
      // Sums scope values across all rules; only rules with an allowed scope contribute.
      scope_values += rule.allowed_scope ? rule.allowed_scope->size() : 0;
    }
    for (const auto& [id, bundle] : entry.bundles) EXPECT_TRUE(bundle.description.empty()) << id;
    rules += entry.rules.size();
    bundles += entry.bundles.size();
  }
  // The sum of the rules column: 6 + 30 + 8 + 10 + 44 + 16 + 2 + 24 + 36 + 156 + 10 + 140 + 10 +
  // 32 + 4 + 8 + 8 = 544. All 151 bundles come from "fs".
  EXPECT_EQ(rules, 544u);
  EXPECT_EQ(bundles, 151u);
  EXPECT_EQ(scope_values, 145u);
}

// The "core" default has 9 members; each one expands to a core:<module> default, so the 92 keys
// are those defaults' sizes added up: 8+4+5+22+8+1+12+4+28.
TEST(ManifestCatalogue, CoreDefaultGives92Keys) {
  ResolvedPermission r = resolve("core:default");
  EXPECT_EQ(r.allowed.size(), 92u);
  EXPECT_TRUE(r.denied.empty());
  EXPECT_EQ(count_by_module(r.allowed), (std::map<std::string, int>{{"app", 8},
                                                                    {"event", 4},
                                                                    {"image", 5},
                                                                    {"menu", 22},
                                                                    {"path", 8},
                                                                    {"resources", 1},
                                                                    {"tray", 12},
                                                                    {"webview", 4},
                                                                    {"window", 28}}));
  // Key order follows the order of the default's members, so the path module comes first.
  EXPECT_EQ(r.allowed.front(), "plugin:path|resolve_directory");  // "core:path:default" first
}

// Each case lists the exact keys in resolution order, so both the membership and the order of
// expanded bundles are checked.
TEST(ManifestCatalogue, QualifiedIdentifiers) {
  struct Case {
    const char* id;
    Keys allowed, denied;
  } cases[] = {
      {"core:app:default",
       {"plugin:app|version", "plugin:app|name", "plugin:app|toolkit_version",
        "plugin:app|identifier", "plugin:app|bundle_type", "plugin:app|register_listener",
        "plugin:app|remove_listener", "plugin:app|supports_multiple_windows"},
       {}},
      {"core:window:deny-set-size", {}, {"plugin:window|set_size"}},
      {"core:window:allow-set-position", {"plugin:window|set_position"}, {}},
      {"core:webview:default",
       {"plugin:webview|get_all_webviews", "plugin:webview|webview_position",
        "plugin:webview|webview_size", "plugin:webview|internal_toggle_devtools"},
       {}},
      {"global-shortcut:default", {}, {}},
      {"dialog:allow-ask", {"plugin:dialog|message"}, {}},
      {"dialog:deny-confirm", {}, {"plugin:dialog|message"}},
      {"sql:default", {"plugin:sql|close", "plugin:sql|load", "plugin:sql|select"}, {}},
      {"fs:allow-read-text-file-lines",
       {"plugin:fs|read_text_file_lines", "plugin:fs|read_text_file_lines_next"},
       {}},
      {"fs:deny-read-text-file-lines", {}, {"plugin:fs|read_text_file_lines"}},
      {"fs:allow-write-file", {"plugin:fs|write_file", "plugin:fs|open", "plugin:fs|write"}, {}},
      {"fs:deny-write-file", {}, {"plugin:fs|write_file"}},
      {"fs:scope", {}, {}},
      {"fs:allow-home-meta",
       {"plugin:fs|read_dir", "plugin:fs|stat", "plugin:fs|lstat", "plugin:fs|fstat",
        "plugin:fs|exists", "plugin:fs|size"},
       {}},
      {"fs:default",
       {"plugin:fs|mkdir", "plugin:fs|scope-app-index", "plugin:fs|read_dir", "plugin:fs|read_file",
        "plugin:fs|read_text_file", "plugin:fs|read_text_file_lines",
        "plugin:fs|read_text_file_lines_next", "plugin:fs|exists", "plugin:fs|scope-app-recursive"},
       {}},
  };
  // An empty list in a case means the identifier must resolve with nothing on that side; for
  // example, "global-shortcut:default" has an empty default bundle and "fs:scope" grants no
  // command.
  for (const Case& c : cases) {
    ResolvedPermission r = resolve(c.id);
    EXPECT_EQ(r.allowed, c.allowed) << c.id;
    EXPECT_EQ(r.denied, c.denied) << c.id;
  }
  // An unknown rule in a known entry, an unknown entry, and an identifier with no entry prefix all
  // fail to resolve.
  EXPECT_FALSE(catalogue().resolve("core:window:allow-fly").has_value());
  EXPECT_FALSE(catalogue().resolve("nothing:default").has_value());
  EXPECT_FALSE(catalogue().resolve("default").has_value());
}

TEST(ManifestCatalogue, FileScopes) {
  // Dereferenced directly because "fs" is known to exist from the entry table test.
  const PluginPermissions& fs = *catalogue().find("fs");
  EXPECT_EQ(scope_paths(fs.rules.at("scope-app")),
            (Keys{"$APPCONFIG", "$APPCONFIG/*", "$APPDATA", "$APPDATA/*", "$APPLOCALDATA",
                  "$APPLOCALDATA/*", "$APPCACHE", "$APPCACHE/*", "$APPLOG", "$APPLOG/*"}));
  EXPECT_EQ(scope_paths(fs.rules.at("scope-app-index")),
            (Keys{"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"}));
  EXPECT_EQ(scope_paths(fs.rules.at("scope-home")), (Keys{"$HOME", "$HOME/*"}));
  EXPECT_EQ(scope_paths(fs.rules.at("scope-home-index")), (Keys{"$HOME"}));
  EXPECT_EQ(scope_paths(fs.rules.at("scope-video-recursive")), (Keys{"$VIDEO", "$VIDEO/**"}));
  // A bundle's members are rule names within the same entry; for example, "allow-home-meta" joins
  // a command rule with a scope rule.
  EXPECT_EQ(fs.bundles.at("allow-home-meta").members, (Keys{"read-meta", "scope-home-index"}));
  EXPECT_EQ(fs.bundles.at("allow-home-read").members, (Keys{"read-all", "scope-home"}));
  EXPECT_EQ(fs.bundles.at("allow-app-write-recursive").members,
            (Keys{"write-all", "scope-app-recursive"}));
  // Command rules carry no scope, so scope_paths yields nothing for them.
  EXPECT_TRUE(scope_paths(fs.rules.at("allow-write-text-file")).empty());
}

TEST(ManifestCatalogue, ScopeValueToJson) {
  ScopeValue v(ScopeValue::Map{
      {"z", ScopeValue(int64_t{1})},
      {"a", ScopeValue(ScopeValue::List{ScopeValue(true), ScopeValue(), ScopeValue(1.5)})}});
  // Map members come out sorted by key ("a" before "z"), a default ScopeValue serializes as null,
  // and a double is written in exponent form.
  EXPECT_EQ(json::serialize(*to_json(v)), R"({"a":[true,null,1.5E0],"z":1})");
  // A non-finite number has no JSON form, so the conversion of the whole value fails.
  EXPECT_FALSE(to_json(ScopeValue(ScopeValue::List{ScopeValue(1.0 / 0.0)})).has_value());
}

// The access list is the resolved form of the application's grants: the same keys in the same
// order, with as many grants per key as the grants reach it, and the write's scope attached.
TEST(ManifestCatalogue, GrantsResolveToTheAccessList) {
  // Counts how many grants reach each key; the access list must show the same number of grants per
  // key.
  std::map<std::string, int> reached;
  size_t core_keys = 0;
  // No grant of the application may resolve to a denied key.
  for (const GrantSpec& g : application_grants()) {
    ResolvedPermission r = resolve(g.identifier);
    EXPECT_TRUE(r.denied.empty()) << g.identifier;
    for (const std::string& k : r.allowed) reached[k]++;
    // Sums over every "core:" grant; the total is more than the 92 of core:default, so the other
    // core grants add keys beyond it.
    if (g.identifier.starts_with("core:")) core_keys += r.allowed.size();
    // The only grant with its own scope is the one for writing text files, and its scope is the
    // home directory recursively.
    if (!g.allowed_scope.empty()) {
      ASSERT_EQ(r.allowed, Keys{"plugin:fs|write_text_file"});
      EXPECT_EQ(g.allowed_scope, std::vector<ScopeValue>{path_scope("$HOME/**")});
    }
  }
  EXPECT_EQ(core_keys, 97u);
  // Built from a fresh catalogue rather than the shared one, so the access list gets its own.
  const AccessList list = build_access_list(build_permission_catalogue());
  EXPECT_EQ(list.allowed_commands.size(), 130u);
  std::map<std::string, int> granted;
  size_t grants = 0;
  for (const auto& [key, list_grants] : list.allowed_commands) {
    granted[key] = static_cast<int>(list_grants.size());
    grants += list_grants.size();
  }
  // 131 grants across 130 keys means exactly one key is reached by two grants.
  EXPECT_EQ(grants, 131u);
  EXPECT_EQ(granted, reached);
  EXPECT_TRUE(list.denied_commands.empty());
  EXPECT_TRUE(list.global_scopes.empty());
  EXPECT_FALSE(list.own_commands_checked);
  // The single command scope is stored under id 1, and only the write_text_file grants point to a
  // scope id.
  ASSERT_EQ(list.command_scopes.size(), 1u);
  const ResolvedScope& home = list.command_scopes.at(1);
  EXPECT_EQ(home.allowed, std::vector<ScopeValue>{path_scope("$HOME/**")});
  EXPECT_TRUE(home.denied.empty());
  // Every grant is local and is limited to the "main" and "settings" windows, with no webview
  // restriction.
  for (const auto& [key, list_grants] : list.allowed_commands)
    for (const CommandGrant& g : list_grants) {
      EXPECT_TRUE(g.origin.local);
      ASSERT_EQ(g.windows.size(), 2u);
      EXPECT_EQ(g.windows[0].text(), "main");
      EXPECT_EQ(g.windows[1].text(), "settings");
      EXPECT_TRUE(g.webviews.empty());
      EXPECT_EQ(g.scope_id.has_value(), key == "plugin:fs|write_text_file") << key;
    }
}

}  // namespace
