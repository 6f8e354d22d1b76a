/*
 * Fixes where the application's files live: its configuration directory, computed once when
 * constructed, and paths under the resource directory.
 */
#include "host/app/path_resolver.h"

#include "host/base/xdg_folders.h"

namespace host {
namespace {

std::expected<std::filesystem::path, std::string> config_dir_for(const std::string& identifier) {
  if (auto home = xdg_config_home()) return *home / identifier;
  return std::unexpected("unknown path");
}

}  // namespace

// identifier_ is declared before config_dir_, so it is already initialized when config_dir_for
// reads it here.
PathResolver::PathResolver(std::string identifier, std::filesystem::path resource_dir)
    : identifier_(std::move(identifier)),
      resource_dir_(std::move(resource_dir)),
      config_dir_(config_dir_for(identifier_)) {}

std::expected<std::filesystem::path, std::string> PathResolver::resolve_resource(
    const std::filesystem::path& relative) const {
  // Each component is checked for "..", so "a/../b" is refused instead of normalized.
  if (relative.is_absolute()) return std::unexpected("path must be relative");
  for (const auto& part : relative)
    if (part == "..") return std::unexpected("path must not contain parent components");
  if (resource_dir_.empty()) return std::unexpected("unknown path");
  return resource_dir_ / relative;
}

}  // namespace host
