#pragma once
// How the host protects the page: no content security policy, no frozen prototypes, no
// isolation frame, no extra headers; only the asset scheme's path scope is narrowed.
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zizo {

// One policy text, or sources by directive name.
using ContentSecurityPolicy =
    std::variant<std::string, std::map<std::string, std::vector<std::string>>>;

struct AssetScopeGroup {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
  bool require_literal_leading_dot = false;
};
// A plain list of allowed globs, or allowed and denied globs with the leading-dot rule.
using AssetScope = std::variant<std::vector<std::string>, AssetScopeGroup>;

struct AssetProtocolSettings {
  AssetScope scope = std::vector<std::string>{};
  bool enabled = false;
};

struct IsolationPattern {
  std::string directory;
};
using SecurityPattern = std::variant<std::monostate, IsolationPattern>;  // monostate: plain

struct SecuritySettings {
  std::optional<ContentSecurityPolicy> csp;
  std::optional<ContentSecurityPolicy> dev_csp;
  std::optional<std::map<std::string, std::string>> headers;
  std::vector<std::string> capabilities;
  // A flag, or the directives the host may not change.
  std::variant<bool, std::vector<std::string>> dangerous_disable_asset_csp_modification = false;
  AssetProtocolSettings asset_protocol;
  SecurityPattern pattern;
  bool freeze_prototype = false;
};

SecuritySettings build_security_settings();

}  // namespace zizo
