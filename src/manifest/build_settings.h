#pragma once
// Build and bundle settings of the manifest: where the built page is, the development server
// address (unused by the windows, which load the embedded page), and the bundle's icons.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zizo {

struct HttpUrl {
  std::string scheme;  // lower case
  std::string host;
  std::optional<uint16_t> port;
  std::string path;  // "/" when the URL has none
  std::string query;
  bool operator==(const HttpUrl&) const = default;
};

// An absolute http or https URL with a host.
std::expected<HttpUrl, std::string> parse_http_url(std::string_view text);

struct BuildSettings {
  std::optional<HttpUrl> dev_url;
  std::string frontend_dist = "../dist";
  // Everything else is unset: no runner, no commands around builds, no features, no watched
  // folders.
  std::optional<std::string> runner;
  std::optional<std::string> before_dev_command;
  std::optional<std::string> before_build_command;
  std::optional<std::string> before_bundle_command;
  std::optional<std::vector<std::string>> features;
  std::vector<std::string> additional_watch_folders;
};

struct BundleSettings {
  bool active = false;
  std::vector<std::string> icons;
  std::optional<std::string> publisher;
  std::optional<std::string> copyright;
  std::optional<std::string> homepage;
  std::optional<std::string> license;
  std::optional<std::string> license_file;
  std::optional<std::string> category;
  std::optional<std::string> short_description;
  std::optional<std::string> long_description;
  std::vector<std::string> resources;
  std::vector<std::string> external_binaries;
};

// Throws ManifestError when the development server URL does not parse.
BuildSettings build_build_settings();
BundleSettings build_bundle_settings();

inline constexpr std::string_view kDevServerUrl = "http://localhost:1420/";

}  // namespace zizo
