// The file plug-in's entry: command rules, command groups, the directory families with their
// scope rules and the bundles that pair a command group with a scope rule.
#include <utility>

#include "manifest/permission_catalogue.h"

namespace zizo {
namespace {

// Each name gets an allow and a deny rule from add_command_rules below, written with dashes for
// underscores: "read_text_file" gives "allow-read-text-file" and "deny-read-text-file".
const std::vector<std::string> kCommands = {"copy_file",
                                            "create",
                                            "exists",
                                            "fstat",
                                            "ftruncate",
                                            "lstat",
                                            "mkdir",
                                            "open",
                                            "read",
                                            "read_dir",
                                            "read_file",
                                            "read_text_file",
                                            "read_text_file_lines",
                                            "read_text_file_lines_next",
                                            "remove",
                                            "rename",
                                            "seek",
                                            "size",
                                            "start_accessing_security_scoped_resource",
                                            "stat",
                                            "stop_accessing_security_scoped_resource",
                                            "truncate",
                                            "unwatch",
                                            "watch",
                                            "write",
                                            "write_file",
                                            "write_text_file"};

// The base-directory variables, in the order the families are listed.
const std::vector<std::string> kVariables = {
    "$APPCONFIG", "$APPDATA",  "$APPLOCALDATA", "$APPCACHE",  "$APPLOG",   "$AUDIO",
    "$CACHE",     "$CONFIG",   "$DATA",         "$DESKTOP",   "$DOCUMENT", "$DOWNLOAD",
    "$EXE",       "$FONT",     "$HOME",         "$LOCALDATA", "$LOG",      "$PICTURE",
    "$PUBLIC",    "$RESOURCE", "$RUNTIME",      "$TEMP",      "$TEMPLATE", "$VIDEO"};

// Drops the leading "$" and lowercases by shifting each character from the upper-case to the
// lower-case range, which fits the variables listed here because they hold only capital letters:
// "$APPCONFIG" gives "appconfig".
std::string family_name(const std::string& variable) {
  std::string name;
  for (char c : variable.substr(1)) name += static_cast<char>(c - 'A' + 'a');
  return name;
}

PermissionRule command_group(std::string id, std::vector<std::string> commands) {
  return PermissionRule{.identifier = std::move(id), .allowed_commands = std::move(commands)};
}

PermissionRule scope_rule(std::string id, const std::vector<std::string>& variables,
                          const char* suffix) {
  std::vector<ScopeValue> values;
  for (const std::string& v : variables) {
    values.push_back(path_scope(v));
    if (*suffix) values.push_back(path_scope(v + suffix));
  }
  return PermissionRule{.identifier = std::move(id), .allowed_scope = std::move(values)};
}

}  // namespace

PluginPermissions fs_permissions() {
  PluginPermissions fs;
  // The default's members are two command groups and a bundle that are all put below; they are
  // looked up by name only when the entry is resolved, so defining them later here is enough.
  fs.default_bundle = default_bundle(
      {"create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"});
  // Stores a rule under its own identifier and replaces any rule already there; the key is copied
  // out before the rule is moved into the map.
  auto put = [&fs](PermissionRule rule) {
    std::string id = rule.identifier;
    fs.rules[std::move(id)] = std::move(rule);
  };

  // The generated rules come first, so the two assignments below replace their allowed lists
  // instead of being overwritten by them.
  add_command_rules(fs, kCommands);
  // Two allow rules reach further than their own command; their deny twins do not.
  fs.rules["allow-read-text-file-lines"].allowed_commands = {"read_text_file_lines",
                                                             "read_text_file_lines_next"};
  fs.rules["allow-write-file"].allowed_commands = {"write_file", "open", "write"};

  // Command groups are rules that allow several commands at once; each allow bundle built per
  // family below pairs one of them with a scope rule.
  put(command_group("read-all", {"read_dir", "read_file", "read", "open", "read_text_file",
                                 "read_text_file_lines", "read_text_file_lines_next", "seek",
                                 "stat", "lstat", "fstat", "exists", "watch", "unwatch"}));
  put(command_group("read-dirs", {"read_dir", "stat", "lstat", "fstat", "exists"}));
  put(command_group("read-files",
                    {"read_file", "read", "open", "read_text_file", "read_text_file_lines",
                     "read_text_file_lines_next", "seek", "stat", "lstat", "fstat", "exists"}));
  put(command_group("read-meta", {"read_dir", "stat", "lstat", "fstat", "exists", "size"}));
  put(command_group("write-all", {"mkdir", "create", "copy_file", "remove", "rename", "truncate",
                                  "ftruncate", "write", "write_file", "write_text_file"}));
  put(command_group("write-files", {"create", "copy_file", "remove", "rename", "truncate",
                                    "ftruncate", "write", "write_file", "write_text_file"}));

  // The last name of each is a scope rule's identifier and names no command, so it allows
  // nothing; it is kept as the entry has always listed it.
  put(command_group("create-app-specific-dirs", {"mkdir", "scope-app-index"}));
  put(command_group("read-app-specific-dirs-recursive",
                    {"read_dir", "read_file", "read_text_file", "read_text_file_lines",
                     "read_text_file_lines_next", "exists", "scope-app-recursive"}));

  // Rules with an identifier and nothing else: resolving them adds no command key, but they let
  // names such as the deny-default bundle's members resolve without an error.
  for (const char* id : {"scope", "deny-webview-data-linux", "deny-webview-data-windows"})
    put(PermissionRule{.identifier = id});

  // Twenty-five families: "app" covers the first five variables, the application-specific ones,
  // and each of the twenty-four variables also forms a family of its own, named by family_name.
  std::vector<std::pair<std::string, std::vector<std::string>>> families;
  families.emplace_back("app",
                        std::vector<std::string>(kVariables.begin(), kVariables.begin() + 5));
  for (const std::string& v : kVariables) families.emplace_back(family_name(v), std::vector{v});

  for (const auto& [family, variables] : families) {
    const std::string scope = "scope-" + family;
    put(scope_rule(scope, variables, "/*"));
    put(scope_rule(scope + "-index", variables, ""));
    put(scope_rule(scope + "-recursive", variables, "/**"));
    const std::string allow = "allow-" + family;
    const std::pair<const char*, std::pair<const char*, std::string>> bundles[] = {
        {"-meta", {"read-meta", scope + "-index"}},
        {"-meta-recursive", {"read-meta", scope + "-recursive"}},
        {"-read", {"read-all", scope}},
        {"-read-recursive", {"read-all", scope + "-recursive"}},
        {"-write", {"write-all", scope}},
        {"-write-recursive", {"write-all", scope + "-recursive"}},
    };
    // Members have no colon, so resolving a bundle looks both of them up in this entry; the scope
    // rule carries no commands, so every command key comes from the group.
    for (const auto& [suffix, members] : bundles) {
      std::string id = allow + suffix;
      fs.bundles[id] = PermissionBundle{
          .identifier = id, .description = {}, .members = {members.first, members.second}};
    }
  }
  // Resolves to the two empty deny rules put above, so it contributes no command keys.
  fs.bundles["deny-default"] =
      PermissionBundle{.identifier = "deny-default",
                       .description = {},
                       .members = {"deny-webview-data-linux", "deny-webview-data-windows"}};
  return fs;
}

}  // namespace zizo
