#pragma once
// The command-access authority's interface: the host asks it about every page call before
// anything runs. The program's manifest supplies the real one (src/manifest).
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "host/base/json.h"

namespace host {

// Where a call came from.
struct CallOrigin {
  std::string window_label;  // the calling window's label
  std::string origin;        // the calling page's origin
  bool local = false;        // true when our private scheme served that page
};

// The scopes that admitted a plug-in call: the values of its grants' allow and deny entries.
struct CallScopes {
  std::vector<json::value> allow;
  std::vector<json::value> deny;
};

class AccessAuthority {
 public:
  virtual ~AccessAuthority() = default;
  // A "plugin:module|command" key: the scopes of the grants that admit it, or the refusal text
  // ("Command {} not allowed by ACL").
  virtual std::expected<CallScopes, std::string> resolve(const CallOrigin& from,
                                                         std::string_view key) const = 0;
  // One of the program's own commands (any name not starting with "plugin:").
  virtual std::expected<void, std::string> allow_app_command(const CallOrigin& from,
                                                             std::string_view name) const = 0;
};

// Admits everything from local pages; refuses foreign origins. For tests that need no grants.
class LocalOnlyAuthority final : public AccessAuthority {
 public:
  std::expected<CallScopes, std::string> resolve(const CallOrigin& from,
                                                 std::string_view key) const override;
  std::expected<void, std::string> allow_app_command(const CallOrigin& from,
                                                     std::string_view name) const override;
};

std::string not_allowed_by_acl(std::string_view key);

}  // namespace host
