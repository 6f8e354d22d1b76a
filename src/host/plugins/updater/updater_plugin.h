#pragma once
// The updater plug-in "updater": "check" asks the update server for a newer release, and
// "download_and_install" fetches its package, checks its Minisign signature and installs it over
// the running bundle. "download" alone fetches and checks the package and keeps it with the
// release; "install" then installs that kept package. All of them run on the blocking pool.
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/app/app.h"
#include "host/plugins/updater/installer.h"

namespace host::updater {

// This build's platform: the fallback package keys are "<os>-<arch>-<kind>" and "<os>-<arch>".
inline constexpr std::string_view kOsName = "linux";
inline constexpr std::string_view kArch = "x86_64";
inline constexpr std::string_view kBundleKind = "app";

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;
};

// The most that a release description may hold.
inline constexpr size_t kMaxReleaseDescription = 1 << 20;

struct UpdaterOptions {
  std::optional<std::filesystem::path> ca_bundle;  // tests only: trust this CA file instead
  InstallOptions install;
  // A request fails when its connection does not stand within the first, or when no byte
  // arrives for the second.
  std::chrono::seconds connect_timeout{30};
  std::chrono::seconds stall_timeout{60};
};

// The plug-in configuration {"endpoints": [...], "pubkey": "..."}; every endpoint must be https.
std::expected<UpdaterSettings, std::string> read_updater_settings(const json::object& config);

// Endpoint text with its placeholders filled in.
std::string fill_endpoint(std::string url, std::string_view current_version,
                          std::string_view target);

// Where the running bundle is: the executable's folder, or the ".app" folder above
// "Contents/MacOS".
std::optional<std::filesystem::path> bundle_location(const std::filesystem::path& executable);

// Reads the settings from app.plugin_config("updater") and adds the plug-in. Main thread, while
// the setup hook runs. On an error no updater exists for the run.
std::expected<void, std::string> register_updater(AppHandle& app, UpdaterOptions options = {});

}  // namespace host::updater
