/*
 * Turns a qualified grant identifier into the command keys it allows and denies. resolve splits
 * off the entry key, then resolve_local looks the identifier up as the default bundle, a named
 * bundle or a rule; bundles recurse through their members, and a depth counter stops cycles. Rules
 * contribute only their command lists, converted to command keys, and scope values are not read
 * here. The free helpers build rule identifiers, command keys and whole entries, and
 * build_permission_catalogue inserts the core, plug-in and fs entries.
 */
#include "manifest/permission_catalogue.h"

namespace zizo {
namespace {

// Bundles may name each other; a cycle in the data must not hang the builder.
constexpr int kMaxDepth = 16;

// Appends keys in the rule's own list order and keeps duplicates, as ResolvedPermission allows.
void add_rule(const std::string& entry_key, const PermissionRule& rule, ResolvedPermission& out) {
  for (const std::string& c : rule.allowed_commands)
    out.allowed.push_back(command_key(entry_key, c));
  for (const std::string& c : rule.denied_commands) out.denied.push_back(command_key(entry_key, c));
}

}  // namespace

std::string rule_identifier(std::string_view prefix, std::string_view command) {
  std::string id(prefix);
  id += '-';
  for (char c : command) id += c == '_' ? '-' : c;
  return id;
}

// Only one leading "core:" is removed: "core:window" with "close" gives "plugin:window|close", and
// "fs" with "read" gives "plugin:fs|read".
std::string command_key(std::string_view entry_key, std::string_view command) {
  std::string_view module = entry_key;
  if (module.starts_with("core:")) module.remove_prefix(5);
  std::string key = "plugin:";
  key += module;
  key += '|';
  key += command;
  return key;
}

// Map assignment replaces any rule with the same identifier, so callers adjust generated rules
// only after this call.
void add_command_rules(PluginPermissions& entry, const std::vector<std::string>& commands) {
  for (const std::string& c : commands) {
    PermissionRule allow{.identifier = rule_identifier("allow", c), .allowed_commands = {c}};
    PermissionRule deny{.identifier = rule_identifier("deny", c), .denied_commands = {c}};
    entry.rules[allow.identifier] = std::move(allow);
    entry.rules[deny.identifier] = std::move(deny);
  }
}

PermissionBundle default_bundle(std::vector<std::string> members) {
  return PermissionBundle{
      .identifier = "default", .description = {}, .members = std::move(members)};
}

PluginPermissions command_entry(const std::vector<std::string>& commands,
                                std::vector<std::string> defaults) {
  PluginPermissions entry;
  entry.default_bundle = default_bundle(std::move(defaults));
  add_command_rules(entry, commands);
  return entry;
}

const PluginPermissions* PermissionCatalogue::find(std::string_view key) const {
  auto it = entries_.find(std::string(key));
  return it == entries_.end() ? nullptr : &it->second;
}

std::expected<ResolvedPermission, std::string> PermissionCatalogue::resolve(
    std::string_view qualified) const {
  ResolvedPermission out;
  // The partly filled result is dropped when any step fails.
  if (auto ok = resolve_qualified(qualified, out, 0); !ok) return std::unexpected(ok.error());
  return out;
}

std::expected<void, std::string> PermissionCatalogue::resolve_qualified(std::string_view qualified,
                                                                        ResolvedPermission& out,
                                                                        int depth) const {
  // Splitting at the last colon lets the entry key hold colons: "core:window:allow-close" gives
  // entry "core:window" and identifier "allow-close".
  const size_t colon = qualified.rfind(':');
  if (colon == std::string_view::npos)
    return std::unexpected("permission identifier `" + std::string(qualified) + "` names no entry");
  return resolve_local(std::string(qualified.substr(0, colon)), qualified.substr(colon + 1), out,
                       depth);
}

std::expected<void, std::string> PermissionCatalogue::resolve_local(const std::string& entry_key,
                                                                    std::string_view identifier,
                                                                    ResolvedPermission& out,
                                                                    int depth) const {
  // The top-level call is depth 0 and each bundle member adds one, so a long chain or a cycle,
  // such as bundle a naming b naming a, fails once it passes 16 levels instead of recursing
  // forever.
  if (depth > kMaxDepth)
    return std::unexpected("permission bundles of `" + entry_key + "` nest too deeply");
  const PluginPermissions* entry = find(entry_key);
  if (!entry) return std::unexpected("no permission entry `" + entry_key + "`");
  const PermissionBundle* bundle = nullptr;
  // Bundles are checked before rules, so a bundle hides a rule with the same identifier.
  if (identifier == "default") {
    if (!entry->default_bundle)
      return std::unexpected("permission entry `" + entry_key + "` has no default bundle");
    bundle = &*entry->default_bundle;
  } else if (auto b = entry->bundles.find(std::string(identifier)); b != entry->bundles.end()) {
    bundle = &b->second;
  } else if (auto r = entry->rules.find(std::string(identifier)); r != entry->rules.end()) {
    add_rule(entry_key, r->second, out);
    return {};
  } else {
    return std::unexpected("permission `" + entry_key + ":" + std::string(identifier) +
                           "` not found");
  }
  for (const std::string& member : bundle->members) {
    auto ok = member.find(':') != std::string::npos
                  ? resolve_qualified(member, out, depth + 1)
                  : resolve_local(entry_key, member, out, depth + 1);
    // The first failing member ends the walk; keys from earlier members stay in out, but resolve
    // discards them.
    if (!ok) return ok;
  }
  return {};
}

PermissionCatalogue build_permission_catalogue() {
  PermissionCatalogue catalogue;
  add_core_permissions(catalogue);
  add_plugin_permissions(catalogue);
  catalogue.insert("fs", fs_permissions());
  return catalogue;
}

}  // namespace zizo
