#pragma once
// The host's command-access authority for this program: it owns the permission catalogue and
// the access list and tests every page call against the list before anything runs. Safe from
// any thread: the test runs under one lock, which it holds only while it looks the command up,
// copies the grants' scopes and fills the scope cache.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/bridge/access.h"
#include "manifest/access_list.h"
#include "manifest/permission_catalogue.h"

namespace zizo {

class CommandAccessAuthority final : public host::AccessAuthority {
 public:
  CommandAccessAuthority(PermissionCatalogue catalogue, AccessList list);

  std::expected<host::CallScopes, std::string> resolve(const host::CallOrigin& from,
                                                       std::string_view key) const override;
  std::expected<void, std::string> allow_app_command(const host::CallOrigin& from,
                                                     std::string_view name) const override;

  const PermissionCatalogue& catalogue() const { return catalogue_; }
  const AccessList& access_list() const { return list_; }

 private:
  struct ConvertedScope {
    std::vector<host::json::value> allow;
    std::vector<host::json::value> deny;
  };
  // The grants of `grants` that serve this caller, or none.
  static std::vector<const CommandGrant*> matching(const std::vector<CommandGrant>& grants,
                                                   const host::CallOrigin& from);
  // Under the lock: the scope's values as JSON, converted once per scope.
  template <class Key>
  static std::expected<const ConvertedScope*, std::string> converted(
      std::map<Key, ConvertedScope>& cache, const Key& id, const ResolvedScope& scope);
  std::expected<host::CallScopes, std::string> test(const host::CallOrigin& from,
                                                    std::string_view key) const;

  PermissionCatalogue catalogue_;
  AccessList list_;
  mutable std::mutex mutex_;
  mutable std::map<uint64_t, ConvertedScope> command_scope_cache_;
  mutable std::map<std::string, ConvertedScope> global_scope_cache_;
};

// The catalogue entry key of a bridge module: "window" is "core:window", "sql" is "sql".
std::string catalogue_entry_for_module(std::string_view module);

}  // namespace zizo
