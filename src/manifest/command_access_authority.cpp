/*
 * Decides whether a page call may run and, if it may, which scope values go with it. test() checks
 * denials first, then the allowed grants that fit the caller's origin and window label. It gathers
 * the JSON scopes of those grants plus the called module's global scope. Scope values are
 * converted to JSON on first use and cached per scope id or entry key under the mutex, so later
 * calls reuse them. resolve() and allow_app_command() both go through test().
 */
#include "manifest/command_access_authority.h"

#include <algorithm>

namespace zizo {
namespace {

namespace json = host::json;

// Bridge modules whose catalogue entries carry the "core:" prefix. A core module missing here is
// looked up without the prefix, so its global scopes would not be found.
constexpr std::string_view kCoreModules[] = {"app",       "event", "image",   "menu",  "path",
                                             "resources", "tray",  "webview", "window"};

bool any_matches(const std::vector<WildcardPattern>& patterns, std::string_view label) {
  return std::ranges::any_of(patterns, [&](const WildcardPattern& p) { return p.matches(label); });
}

std::expected<std::vector<json::value>, std::string> convert_all(
    const std::vector<ScopeValue>& values) {
  std::vector<json::value> out;
  out.reserve(values.size());
  for (const ScopeValue& v : values) {
    auto j = to_json(v);
    if (!j) return std::unexpected(j.error());
    out.push_back(std::move(*j));
  }
  return out;
}

}  // namespace

std::string catalogue_entry_for_module(std::string_view module) {
  if (std::ranges::find(kCoreModules, module) != std::end(kCoreModules))
    return "core:" + std::string(module);
  return std::string(module);
}

CommandAccessAuthority::CommandAccessAuthority(PermissionCatalogue catalogue, AccessList list)
    : catalogue_(std::move(catalogue)), list_(std::move(list)) {}

std::vector<const CommandGrant*> CommandAccessAuthority::matching(
    const std::vector<CommandGrant>& grants, const host::CallOrigin& from) {
  std::vector<const CommandGrant*> out;
  for (const CommandGrant& g : grants) {
    // A local grant admits only local callers. A remote grant admits only non-local callers whose
    // origin matches its URL pattern, and no caller at all if it has no pattern.
    const bool origin_ok = g.origin.local ? from.local
                                          : !from.local && g.origin.remote_url &&
                                                g.origin.remote_url->matches(from.origin);
    if (!origin_ok) continue;
    // Our windows each hold one web view under the window's label.
    if (any_matches(g.webviews, from.window_label) || any_matches(g.windows, from.window_label))
      out.push_back(&g);
  }
  return out;
}

template <class Key>
std::expected<const CommandAccessAuthority::ConvertedScope*, std::string>
CommandAccessAuthority::converted(std::map<Key, ConvertedScope>& cache, const Key& id,
                                  const ResolvedScope& scope) {
  // A cached entry is returned at once. A failed conversion stores nothing, so the next call tries
  // again. The returned pointer stays valid because std::map nodes do not move when later entries
  // are inserted.
  if (auto it = cache.find(id); it != cache.end()) return &it->second;
  auto allow = convert_all(scope.allowed);
  if (!allow) return std::unexpected(allow.error());
  auto deny = convert_all(scope.denied);
  if (!deny) return std::unexpected(deny.error());
  auto [it, _] = cache.emplace(id, ConvertedScope{std::move(*allow), std::move(*deny)});
  return &it->second;
}

std::expected<host::CallScopes, std::string> CommandAccessAuthority::test(
    const host::CallOrigin& from, std::string_view key) const {
  const std::string name(key);
  std::lock_guard lock(mutex_);
  // A matching denial outweighs every grant.
  if (auto d = list_.denied_commands.find(name);
      d != list_.denied_commands.end() && !matching(d->second, from).empty())
    return std::unexpected(host::not_allowed_by_acl(key));
  auto a = list_.allowed_commands.find(name);
  // An unknown key is refused, and so is a key whose grants all miss the caller.
  if (a == list_.allowed_commands.end()) return std::unexpected(host::not_allowed_by_acl(key));
  const std::vector<const CommandGrant*> grants = matching(a->second, from);
  if (grants.empty()) return std::unexpected(host::not_allowed_by_acl(key));

  host::CallScopes scopes;
  auto add = [&scopes](const ConvertedScope& c) {
    scopes.allow.insert(scopes.allow.end(), c.allow.begin(), c.allow.end());
    scopes.deny.insert(scopes.deny.end(), c.deny.begin(), c.deny.end());
  };
  for (const CommandGrant* g : grants) {
    // A grant without a scope id, or whose id has no resolved scope, still admits the call but
    // adds no values.
    if (!g->scope_id) continue;
    auto s = list_.command_scopes.find(*g->scope_id);
    if (s == list_.command_scopes.end()) continue;
    auto c = converted(command_scope_cache_, *g->scope_id, s->second);
    // One value that does not convert fails the whole call, even though a grant matched.
    if (!c) return std::unexpected(c.error());
    add(**c);
  }
  // The module's global scopes apply to every admitted call of it.
  std::string_view module = key.starts_with("plugin:") ? key.substr(7) : std::string_view();
  module = module.substr(0, module.find('|'));
  const std::string entry = catalogue_entry_for_module(module);
  if (auto gs = list_.global_scopes.find(entry); gs != list_.global_scopes.end()) {
    auto c = converted(global_scope_cache_, entry, gs->second);
    if (!c) return std::unexpected(c.error());
    add(**c);
  }
  return scopes;
}

std::expected<host::CallScopes, std::string> CommandAccessAuthority::resolve(
    const host::CallOrigin& from, std::string_view key) const {
  return test(from, key);
}

std::expected<void, std::string> CommandAccessAuthority::allow_app_command(
    const host::CallOrigin& from, std::string_view name) const {
  // Our own page may call every command of the program's table from any window.
  if (!list_.own_commands_checked && from.local) return {};
  if (auto r = test(from, name); !r) return std::unexpected(r.error());
  return {};
}

}  // namespace zizo
