#pragma once
// The application manifest as one record: identity, the window "main", security, build, bundle
// and plug-in settings, package details, the default window icon, the command-access authority
// and the embedded page. Built once at start on the manifest-building thread; never changed.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/app/app.h"
#include "manifest/asset_table.h"
#include "manifest/build_settings.h"
#include "manifest/command_access_authority.h"
#include "manifest/plugin_settings.h"
#include "manifest/security_settings.h"
#include "manifest/semantic_version.h"
#include "manifest/window_definition.h"

namespace zizo {

struct Identity {
  std::optional<std::string> schema;
  std::string product_name;
  std::optional<std::string> main_binary_name;
  std::string version;
  std::string identifier;  // also names the per-user directories
};

struct AppSettings {
  std::vector<WindowDefinition> windows;
  SecuritySettings security;
  std::optional<std::string> tray_icon;  // none: the setup hook makes the tray icon
  bool macos_private_api = true;
  bool with_global_script = false;  // the page imports what it calls; no global object
  bool enable_gtk_app_id = false;
};

struct AppConfiguration {
  Identity identity;
  AppSettings app;
  BuildSettings build;
  BundleSettings bundle;
  PluginSettings plugins;
};

struct PackageDetails {
  std::string name;
  SemanticVersion version;  // the version the host reports
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

struct AppManifest {
  AppConfiguration configuration;
  PackageDetails package;
  std::optional<host::RgbaView> app_icon;
  host::RgbaView default_window_icon;
  std::optional<host::RgbaView> tray_icon;
  std::shared_ptr<const CommandAccessAuthority> authority;
  std::shared_ptr<const AssetTable> page_files;
  std::optional<std::string> plugin_global_scripts;

  // What the host's application builder takes. The authority and the asset table are shared,
  // not copied.
  host::AppContext context() const;
};

// Builds the manifest. The three parses (development URL, version, window-label patterns) and
// any inconsistency throw ManifestError; the caller's thread ends without a manifest then.
AppManifest build_app_manifest(AssetTable page_files);

inline constexpr std::string_view kProductName = "Quelto Zizo Rerired";
inline constexpr std::string_view kVersionText = "0.7.4";
inline constexpr std::string_view kIdentifier = "com.tamsel.app";
// The program's file name in its bundle (CFBundleExecutable). An install names its folder and
// launcher after it, and the install helper beside it is "<this>-install-update".
inline constexpr std::string_view kProgramFileName = "quelto-zizo-rerired";

}  // namespace zizo
