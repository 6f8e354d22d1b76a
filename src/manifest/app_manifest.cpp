/*
 * Assembles the single AppManifest from fixed constants and the embedded page table, and turns it
 * into the host's AppContext. build_app_manifest fills the configuration first and checks every
 * window definition. It then parses the version, builds the permission catalogue and access list,
 * and hands both to the authority. Any failed step throws ManifestError and no manifest is
 * returned. context() reads the finished record, converts the window definitions again, and shares
 * the authority and page-table pointers instead of copying them.
 */
#include "manifest/app_manifest.h"

#include "manifest/default_window_icon.h"
#include "manifest/manifest_error.h"

namespace zizo {

AppManifest build_app_manifest(AssetTable page_files) {
  AppManifest m;
  AppConfiguration& config = m.configuration;
  config.identity.product_name = std::string(kProductName);
  config.identity.version = std::string(kVersionText);
  config.identity.identifier = std::string(kIdentifier);

  config.app.windows.push_back(main_window_definition());
  // Each definition is converted here only to surface its error; the converted window is dropped,
  // and context() converts the definitions again later.
  for (const WindowDefinition& def : config.app.windows)
    if (auto window = to_window_config(def); !window) throw ManifestError(window.error());
  config.app.security = build_security_settings();
  config.build = build_build_settings();
  config.bundle = build_bundle_settings();
  config.plugins = build_plugin_settings();

  // Held as a shared pointer to a const table, so every AppContext made by context() points at
  // this one table.
  m.page_files = std::make_shared<const AssetTable>(std::move(page_files));

  auto version = parse_semantic_version(kVersionText);
  if (!version) throw ManifestError(version.error());
  m.package = PackageDetails{.name = std::string(kProductName),
                             .version = std::move(*version),
                             .authors = "Mira Tamsel",
                             .description = "Floating mechanical-keypad mood rerired",
                             .package_name = "tamsel"};

  PermissionCatalogue catalogue = build_permission_catalogue();
  // The list is derived while the catalogue is still intact; both are moved into the authority
  // only afterwards, so this line has to stay before that move.
  AccessList list = build_access_list(catalogue);
  m.authority =
      std::make_shared<const CommandAccessAuthority>(std::move(catalogue), std::move(list));

  // The default icon is square: the same size is passed for width and height.
  m.default_window_icon =
      host::RgbaView{kDefaultWindowIconSize, kDefaultWindowIconSize, default_window_icon_rgba()};
  return m;
}

host::AppContext AppManifest::context() const {
  host::AppContext c;
  c.product_name = configuration.identity.product_name;
  c.version = package.version.to_string();
  c.identifier = configuration.identity.identifier;
  c.description = std::string(package.description);
  c.bundle_icons = configuration.bundle.icons;
  // Every definition was checked when the manifest was built.
  for (const WindowDefinition& def : configuration.app.windows)
    if (auto window = to_window_config(def)) c.windows.push_back(std::move(*window));
  c.page_files = page_files;
  c.authority = authority;
  c.plugins = configuration.plugins;
  c.default_window_icon = default_window_icon;
  const AssetScope& scope = configuration.app.security.asset_protocol.scope;
  // A plain list of globs becomes the allow list and deny keeps its default; a group supplies both
  // lists.
  if (const auto* globs = std::get_if<std::vector<std::string>>(&scope)) {
    c.asset_scope.allow = *globs;
  } else {
    const auto& group = std::get<AssetScopeGroup>(scope);
    c.asset_scope = {group.allow, group.deny};
  }
  return c;
}

}  // namespace zizo
