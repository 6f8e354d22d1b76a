#pragma once
// Everything a grant can name: for each core module and plug-in, its rules (named permissions
// that allow or deny commands, optionally with scope values), its named bundles and its default
// bundle. Built once with the manifest; the access test never consults it, it is what the
// access list is derived from.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/base/json.h"
#include "manifest/scope_value.h"

namespace zizo {

struct PermissionRule {
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
  std::optional<std::vector<ScopeValue>> allowed_scope;
  std::optional<std::vector<ScopeValue>> denied_scope;
  std::optional<std::vector<uint8_t>> platforms;
  std::optional<uint64_t> version;  // never zero when present
};

struct PermissionBundle {
  std::string identifier;
  std::string description;
  // A member without a colon names a rule or bundle of the same entry; one with a colon is a
  // qualified identifier that may point into another entry.
  std::vector<std::string> members;
};

struct PluginPermissions {
  std::optional<PermissionBundle> default_bundle;
  std::map<std::string, PermissionRule> rules;
  std::map<std::string, PermissionBundle> bundles;
  std::optional<host::json::value> document;
};

// The command keys a grant identifier gives, in resolution order (a key reached twice appears
// twice).
struct ResolvedPermission {
  std::vector<std::string> allowed;
  std::vector<std::string> denied;
};

class PermissionCatalogue {
 public:
  using Entries = std::map<std::string, PluginPermissions>;

  void insert(std::string key, PluginPermissions entry) {
    entries_[std::move(key)] = std::move(entry);
  }
  const Entries& entries() const { return entries_; }
  const PluginPermissions* find(std::string_view key) const;

  // Resolves "entry:identifier" (split at the last colon; "default" is the default bundle).
  // An error names what is missing.
  std::expected<ResolvedPermission, std::string> resolve(std::string_view qualified) const;

 private:
  std::expected<void, std::string> resolve_local(const std::string& entry_key,
                                                 std::string_view identifier,
                                                 ResolvedPermission& out, int depth) const;
  std::expected<void, std::string> resolve_qualified(std::string_view qualified,
                                                     ResolvedPermission& out, int depth) const;
  Entries entries_;
};

// "allow-" or "deny-" followed by the command with "_" written as "-".
std::string rule_identifier(std::string_view prefix, std::string_view command);
// "plugin:" + module + "|" + command; the module of "core:window" is "window".
std::string command_key(std::string_view entry_key, std::string_view command);

// Adds the rule pair of the identifier rule for each command.
void add_command_rules(PluginPermissions& entry, const std::vector<std::string>& commands);
// A default bundle with these members.
PermissionBundle default_bundle(std::vector<std::string> members);
// An entry of the rule pair for each command and a default bundle with these members.
PluginPermissions command_entry(const std::vector<std::string>& commands,
                                std::vector<std::string> defaults);

// The whole catalogue: the ten core entries and the eight plug-in entries.
PermissionCatalogue build_permission_catalogue();

// The parts, one per source file.
void add_core_permissions(PermissionCatalogue& catalogue);
void add_plugin_permissions(PermissionCatalogue& catalogue);
PluginPermissions fs_permissions();

// The name of the host's own version command in "core:app".
inline constexpr const char* kHostVersionCommand = "toolkit_version";

}  // namespace zizo
