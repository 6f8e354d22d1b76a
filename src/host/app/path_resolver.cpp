#include "host/app/path_resolver.h"

#include <cstdlib>

namespace host {
namespace {

std::expected<std::filesystem::path, std::string> config_dir_for(const std::string& identifier) {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg && std::filesystem::path(xdg).is_absolute())
    return std::filesystem::path(xdg) / identifier;
  const char* home = std::getenv("HOME");
  if (home && *home) return std::filesystem::path(home) / ".config" / identifier;
  return std::unexpected("unknown path");
}

}  // namespace

PathResolver::PathResolver(std::string identifier, std::filesystem::path resource_dir)
    : identifier_(std::move(identifier)),
      resource_dir_(std::move(resource_dir)),
      config_dir_(config_dir_for(identifier_)) {}

std::expected<std::filesystem::path, std::string> PathResolver::resolve_resource(
    const std::filesystem::path& relative) const {
  if (relative.is_absolute()) return std::unexpected("path must be relative");
  for (const auto& part : relative)
    if (part == "..") return std::unexpected("path must not contain parent components");
  if (resource_dir_.empty()) return std::unexpected("unknown path");
  return resource_dir_ / relative;
}

}  // namespace host
