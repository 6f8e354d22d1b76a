#pragma once
// Which bridge operations the pages may call: the resolved grants by command key, derived once
// at start from the permission catalogue. The command-access authority owns it after the
// manifest is built.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "manifest/permission_catalogue.h"
#include "manifest/scope_value.h"
#include "manifest/wildcard_pattern.h"

namespace zizo {

// Where a grant's caller must be: our own page, or a remote page whose address matches.
struct GrantOrigin {
  bool local = true;
  std::optional<WildcardPattern> remote_url;  // set for a remote grant
};

struct CommandGrant {
  GrantOrigin origin;
  std::vector<WildcardPattern> windows;   // window labels the grant serves
  std::vector<WildcardPattern> webviews;  // web view labels the grant serves
  std::optional<uint64_t> scope_id;       // key into AccessList::command_scopes
};

struct ResolvedScope {
  std::vector<ScopeValue> allowed;
  std::vector<ScopeValue> denied;
};

struct AccessList {
  std::map<std::string, std::vector<CommandGrant>> allowed_commands;
  std::map<std::string, std::vector<CommandGrant>> denied_commands;
  std::map<uint64_t, ResolvedScope> command_scopes;
  std::map<std::string, ResolvedScope> global_scopes;  // by catalogue entry key
  bool own_commands_checked = false;  // whether the program's own commands are tested too
};

// The program's access list: what application_grants() resolve to in `catalogue`, for the
// granted windows. A grant the catalogue cannot resolve, or a window-label pattern that does not
// compile, throws ManifestError.
AccessList build_access_list(const PermissionCatalogue& catalogue);

// The grant identifiers the access list is the resolved form of, with the scope values a grant
// adds itself. For checking the list against the catalogue.
struct GrantSpec {
  std::string identifier;  // qualified: "core:window:allow-set-size"
  std::vector<ScopeValue> allowed_scope;
};
std::vector<GrantSpec> application_grants();

// The windows whose pages the grants serve.
inline constexpr const char* kGrantedWindows[] = {"main", "settings"};
// The text-file write's scope: the home directory and everything below it.
inline constexpr const char* kHomeScopePattern = "$HOME/**";

}  // namespace zizo
