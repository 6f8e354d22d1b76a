#include "host/plugins/sql/database_path.h"

namespace host::sql {

std::expected<std::filesystem::path, std::string> database_path(
    const std::string& url, const std::expected<std::filesystem::path, std::string>& config_dir) {
  const size_t colon = url.find(':');
  // A NUL would cut the path short at the file system, so such a URL names no file at all.
  if (colon == std::string::npos || url.compare(0, colon, "sqlite") != 0 ||
      url.find('\0') != std::string::npos)
    return std::unexpected("invalid connection url: " + url);
  if (!config_dir)
    return std::unexpected("unable to find the application configuration directory: " +
                           config_dir.error());
  std::error_code ec;
  std::filesystem::create_directories(*config_dir, ec);
  if (ec)
    return std::unexpected("unable to create the application configuration directory " +
                           config_dir->string() + ": " + ec.message());
  const std::filesystem::path rest(url.substr(colon + 1));
  return rest.is_absolute() ? rest : *config_dir / rest;
}

}  // namespace host::sql
