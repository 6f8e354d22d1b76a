#include "host/base/xdg_folders.h"

#include <cstdlib>

namespace host {

std::optional<std::filesystem::path> xdg_config_home() {
  // A relative value is to be ignored, as if it were not set.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) return std::filesystem::path(xdg);
  const char* home = std::getenv("HOME");
  if (home && *home) return std::filesystem::path(home) / ".config";
  return std::nullopt;
}

}  // namespace host
