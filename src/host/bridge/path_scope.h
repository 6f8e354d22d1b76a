#pragma once
// The path patterns that a call's grants give the fs plug-in ({"path": "$HOME/**"}), with their
// base-directory variables replaced, and the match of a resolved path against them.
//
// Pattern dialect, per path component: "**" alone matches any number of components (at least
// one when it ends the pattern), "*" and "?"
// match within one component, anything else is literal. No wildcard matches a component that
// begins with a dot, so "$HOME/**" leaves hidden files and folders (shell start-up files, the
// autostart folder) out of reach. The directory that a variable stands for is taken literally.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/bridge/access.h"

namespace host {

struct BaseDirectories {
  std::optional<std::filesystem::path> home;      // "$HOME"
  std::optional<std::filesystem::path> resource;  // "$RESOURCE": the bundle's resource folder
};

// $HOME, else the account's home directory from the password database.
BaseDirectories current_base_directories();

class PathScope {
 public:
  // Fails when a scope value is not {"path": text} or names a variable we cannot resolve. An
  // allowed pattern whose directory is unknown (no home directory) is left out; a denied one
  // fails the call, since dropping it would widen what may be written.
  static std::expected<PathScope, std::string> from(const CallScopes& scopes,
                                                    const BaseDirectories& dirs);

  bool allowed(const std::filesystem::path& resolved) const;
  bool denied(const std::filesystem::path& resolved) const;

 private:
  struct Part {
    std::string text;
    bool literal = false;
  };
  using Pattern = std::vector<Part>;
  static std::expected<std::optional<Pattern>, std::string> parse(const json::value& value,
                                                                  const BaseDirectories& dirs,
                                                                  bool for_deny);
  static bool matches(const Pattern& pattern, const std::filesystem::path& path);

  std::vector<Pattern> allow_;
  std::vector<Pattern> deny_;
};

}  // namespace host
