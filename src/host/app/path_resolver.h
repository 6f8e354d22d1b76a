#pragma once
// Where the application's files are: its configuration directory and its bundle resources.
#include <expected>
#include <filesystem>
#include <string>

namespace host {

class PathResolver {
 public:
  // Reads the environment once: the directories stay the same for the whole run.
  PathResolver(std::string identifier, std::filesystem::path resource_dir);
  // $XDG_CONFIG_HOME/<identifier>, else $HOME/.config/<identifier>; an error when neither is set.
  std::expected<std::filesystem::path, std::string> app_config_dir() const { return config_dir_; }
  const std::filesystem::path& resource_dir() const { return resource_dir_; }
  // A relative path against the resource directory; an error for an absolute path or "..".
  std::expected<std::filesystem::path, std::string> resolve_resource(
      const std::filesystem::path& relative) const;

 private:
  std::string identifier_;
  std::filesystem::path resource_dir_;
  std::expected<std::filesystem::path, std::string> config_dir_;
};

}  // namespace host
