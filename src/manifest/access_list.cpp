/*
 * Builds the access list from the application's grant specs. Each spec's identifier is resolved
 * through the permission catalogue, and every allowed or denied command key it yields gets a grant
 * limited to the compiled window patterns, optionally tied to a numbered scope. application_grants
 * supplies the specs in a fixed order, and that order fixes the scope numbering. An identifier the
 * catalogue cannot resolve, or a window pattern that fails to compile, throws ManifestError.
 */
#include "manifest/access_list.h"

#include <utility>

#include "manifest/manifest_error.h"
#include "manifest/permission_catalogue.h"

namespace zizo {
namespace {

// Turns a pattern compile failure into ManifestError, so one bad window label aborts the whole
// build.
WildcardPattern compile_or_throw(std::string_view text) {
  auto p = WildcardPattern::compile(text);
  if (!p) throw ManifestError(p.error());
  return std::move(*p);
}

}  // namespace

AccessList build_access_list(const PermissionCatalogue& catalogue) {
  std::vector<WildcardPattern> windows;
  for (const char* label : kGrantedWindows) windows.push_back(compile_or_throw(label));
  auto grant = [&windows](std::optional<uint64_t> scope_id) {
    return CommandGrant{.origin = {}, .windows = windows, .webviews = {}, .scope_id = scope_id};
  };

  // A command reached by two grants (the SQL default bundle and its own rule) has two equal ones.
  AccessList list;
  uint64_t next_scope_id = 1;
  for (const GrantSpec& spec : application_grants()) {
    auto resolved = catalogue.resolve(spec.identifier);
    if (!resolved) throw ManifestError(resolved.error());
    std::optional<uint64_t> scope_id;
    // Only specs with an allowed scope get an id; in this list only the fs write grant has one, so
    // it gets id 1.
    if (!spec.allowed_scope.empty()) {
      scope_id = next_scope_id++;
      list.command_scopes[*scope_id] = ResolvedScope{.allowed = spec.allowed_scope};
    }
    for (const std::string& key : resolved->allowed)
      list.allowed_commands[key].push_back(grant(scope_id));
    for (const std::string& key : resolved->denied)
      list.denied_commands[key].push_back(grant(scope_id));
  }
  return list;
}

std::vector<GrantSpec> application_grants() {
  std::vector<GrantSpec> grants = {
      {"core:default", {}},
      {"core:window:allow-start-dragging", {}},
      {"core:window:allow-set-size", {}},
      {"core:window:allow-hide", {}},
      {"core:window:allow-close", {}},
      {"core:window:allow-set-focus", {}},
      {"sql:default", {}},
      {"sql:allow-execute", {}},
      {"sql:allow-select", {}},
      {"dialog:default", {}},
      {"fs:allow-write-text-file", {path_scope(kHomeScopePattern)}},
      {"notification:default", {}},
      {"autostart:default", {}},
      {"process:default", {}},
      {"updater:default", {}},
  };
  return grants;
}

}  // namespace zizo
