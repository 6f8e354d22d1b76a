/*
 * LocalOnlyAuthority decides on the origin's local flag alone: a local page is admitted to every
 * plug-in key, with empty scopes, and to every app command, while a foreign page gets the same
 * refusal text for both.
 */
#include "host/bridge/access.h"

namespace host {

std::string not_allowed_by_acl(std::string_view key) {
  return "Command " + std::string(key) + " not allowed by ACL";
}

std::expected<CallScopes, std::string> LocalOnlyAuthority::resolve(const CallOrigin& from,
                                                                   std::string_view key) const {
  if (!from.local) return std::unexpected(not_allowed_by_acl(key));
  return CallScopes{};
}

std::expected<void, std::string> LocalOnlyAuthority::allow_app_command(
    const CallOrigin& from, std::string_view name) const {
  if (!from.local) return std::unexpected(not_allowed_by_acl(name));
  return {};
}

}  // namespace host
