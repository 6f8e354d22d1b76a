/*
 * Checks the application manifest built from the embedded asset table: identity, version parsing,
 * the main window and how it becomes the host's window configuration, enumeration parsing, build,
 * bundle and security settings, the updater plugin settings and the default window icon.
 * manifest() builds the manifest once and shares it across tests. Several tests also check that
 * the host AppContext made by context() carries the same values and shares, rather than rebuilds,
 * the authority, page files and icon bytes. base64_decode uses OpenSSL to look inside the updater
 * key.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <string>

#include "manifest/app_manifest.h"

namespace {

using namespace zizo;
namespace json = host::json;

// Built once on first use; every test reads the same manifest.
const AppManifest& manifest() {
  static const AppManifest m = build_app_manifest(AssetTable::embedded());
  return m;
}

// EVP_DecodeBlock writes three bytes for each four input characters and counts padded positions as
// output, so the trailing '=' count is subtracted; for example, "QQ==" decodes to 3 bytes and is
// cut to 1.
std::string base64_decode(const std::string& text) {
  std::string out(text.size(), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  // A negative return means the input is not valid base64; this shows up as an empty result.
  if (n < 0) return {};
  size_t padding = 0;
  while (padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  out.resize(static_cast<size_t>(n) - padding);
  return out;
}

TEST(ManifestValues, IdentityAndVersion) {
  const AppManifest& m = manifest();
  EXPECT_EQ(m.configuration.identity.product_name, "Quelto Zizo Rerired");
  EXPECT_EQ(m.configuration.identity.identifier, "com.tamsel.app");
  EXPECT_EQ(m.package.name, "Quelto Zizo Rerired");
  EXPECT_EQ(m.package.version, (SemanticVersion{0, 7, 4, {}, {}}));
  EXPECT_EQ(m.package.description, "Floating mechanical-keypad mood rerired");
  EXPECT_EQ(m.package.package_name, "tamsel");
  host::AppContext c = m.context();
  EXPECT_EQ(c.version, "0.7.4");
  EXPECT_EQ(c.product_name, "Quelto Zizo Rerired");
  EXPECT_EQ(c.identifier, "com.tamsel.app");
  // Pointer equality shows that the context holds the manifest's own authority and page files.
  EXPECT_EQ(c.authority.get(), m.authority.get());  // shared, not rebuilt
  EXPECT_EQ(c.page_files.get(), m.page_files.get());
}

// Valid versions must print back exactly as written; invalid ones cover a missing or extra part, a
// leading zero in a core or numeric pre-release part, an empty pre-release, a non-numeric part, an
// empty build identifier, and a number of 2^64, one past the largest 64-bit unsigned value.
TEST(ManifestValues, VersionParse) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {{"0.7.4", true},
               {"1.0.0-rc.1+build.5", true},
               {"0.7", false},
               {"0.7.4.1", false},
               {"00.7.4", false},
               {"0.7.4-01", false},
               {"0.7.4-", false},
               {"0.7.x", false},
               {"0.7.4+a..b", false},
               {"", false},
               {"18446744073709551616.0.0", false}};
  for (const Case& c : cases) {
    auto v = parse_semantic_version(c.text);
    EXPECT_EQ(v.has_value(), c.ok) << c.text;
    if (v) {
      EXPECT_EQ(v->to_string(), c.text);
    }
  }
  // Pre-release and build parts are split on dots into separate identifiers.
  auto rc = parse_semantic_version("1.0.0-rc.1+build.5");
  EXPECT_EQ(rc->pre, (std::vector<std::string>{"rc", "1"}));
  EXPECT_EQ(rc->build, (std::vector<std::string>{"build", "5"}));
}

// Checks both the definition as read and the window configuration given to the host.
TEST(ManifestValues, OneWindowMainAsTheHostCreatesIt) {
  const AppManifest& m = manifest();
  ASSERT_EQ(m.configuration.app.windows.size(), 1u);
  const WindowDefinition& def = m.configuration.app.windows[0];
  EXPECT_EQ(def.label, "main");
  EXPECT_EQ(def.url, (WindowUrl{WindowUrl::Kind::kApp, "index.html"}));
  host::AppContext c = m.context();
  ASSERT_EQ(c.windows.size(), 1u);
  const host::WindowConfig& w = c.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_TRUE(w.create);
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Quelto Zizo Rerired");
  EXPECT_EQ(w.width, 350.0);
  EXPECT_EQ(w.height, 310.0);
  EXPECT_FALSE(w.visible);
  EXPECT_FALSE(w.decorations);
  EXPECT_TRUE(w.transparent);
  EXPECT_FALSE(w.resizable);
  EXPECT_TRUE(w.shadow);
  EXPECT_TRUE(w.focus);
  EXPECT_TRUE(w.drag_drop);
  EXPECT_FALSE(w.center);
  EXPECT_FALSE(w.x || w.y || w.min_width || w.max_width);
  EXPECT_FALSE(w.always_on_top);
  EXPECT_FALSE(w.devtools);
  // Only the seven values above differ from the host's window defaults.
  WindowDefinition back = def;
  // Restores the non-default values in def's copy; if anything else had differed from a
  // default-built definition, the equality below would fail.
  WindowDefinition defaults;
  back.title = defaults.title;
  back.width = defaults.width;
  back.height = defaults.height;
  back.resizable = back.visible = back.decorations = true;
  back.transparent = false;
  EXPECT_EQ(back, defaults);
}

// A window may only load a page of the application; an external URL gives no window configuration.
TEST(ManifestValues, PageOutsideTheApplicationIsRefused) {
  WindowDefinition def = main_window_definition();
  def.url = {WindowUrl::Kind::kExternal, "https://example.com/"};
  EXPECT_FALSE(to_window_config(def).has_value());
}

// Title bar style and theme are matched without regard to case but exactly otherwise; an unknown
// text falls back to kVisible or kLight. Scroll bar style is case-sensitive, and both it and
// background throttling give no value for an unknown text.
TEST(ManifestValues, EnumerationTexts) {
  EXPECT_EQ(parse_title_bar_style("OVERLAY"), TitleBarStyle::kOverlay);
  EXPECT_EQ(parse_title_bar_style("Transparent"), TitleBarStyle::kTransparent);
  EXPECT_EQ(parse_title_bar_style("overlay "), TitleBarStyle::kVisible);
  EXPECT_EQ(parse_title_bar_style("anything"), TitleBarStyle::kVisible);
  EXPECT_EQ(parse_theme("DARK"), Theme::kDark);
  EXPECT_EQ(parse_theme("black"), Theme::kLight);
  EXPECT_EQ(parse_scroll_bar_style("fluentOverlay"), ScrollBarStyle::kFluentOverlay);
  EXPECT_FALSE(parse_scroll_bar_style("FluentOverlay").has_value());
  EXPECT_EQ(parse_background_throttling("suspend"), BackgroundThrottling::kSuspend);
  EXPECT_FALSE(parse_background_throttling("off").has_value());
}

TEST(ManifestValues, BuildAndBundleSettings) {
  const AppManifest& m = manifest();
  ASSERT_TRUE(m.configuration.build.dev_url);
  // The development server URL is split into scheme, host, port, path and an empty query.
  EXPECT_EQ(*m.configuration.build.dev_url, (HttpUrl{"http", "localhost", 1420, "/", ""}));
  EXPECT_EQ(m.configuration.build.frontend_dist, "../dist");
  EXPECT_EQ(
      m.configuration.bundle.icons,
      (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_FALSE(m.configuration.bundle.publisher || m.configuration.bundle.copyright);
  EXPECT_TRUE(m.configuration.app.macos_private_api);
  EXPECT_FALSE(m.configuration.app.with_global_script);
  // Refused: no scheme, a scheme other than http(s), an empty host, a port above 65535, user
  // information and a non-numeric port.
  for (const char* bad : {"localhost:1420", "ftp://h/", "http://:80/", "http://h:99999/",
                          "http://u@h/", "http://h:x/"})
    EXPECT_FALSE(parse_http_url(bad).has_value()) << bad;
}

TEST(ManifestValues, SecuritySettings) {
  const SecuritySettings& s = manifest().configuration.app.security;
  EXPECT_FALSE(s.csp || s.dev_csp || s.headers);
  EXPECT_FALSE(s.freeze_prototype);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(s.pattern));
  EXPECT_TRUE(s.capabilities.empty());
  // The asset protocol scope is held as a list of path patterns even though the protocol is
  // disabled.
  EXPECT_EQ(std::get<std::vector<std::string>>(s.asset_protocol.scope),
            std::vector<std::string>{"$RESOURCE/**/*"});
  EXPECT_FALSE(s.asset_protocol.enabled);
  // The host's asset scheme gets that scope.
  EXPECT_EQ(manifest().context().asset_scope.allow, std::vector<std::string>{"$RESOURCE/**/*"});
}

// The plugin settings come from the manifest; "updater" is the only one and has exactly two
// members.
TEST(ManifestValues, UpdaterIsTheOnlyPluginSetting) {
  const host::AppContext c = manifest().context();
  ASSERT_EQ(c.plugins.size(), 1u);
  const json::object& updater = c.plugins.at("updater").as_object();
  ASSERT_EQ(updater.size(), 2u);
  EXPECT_EQ(updater.begin()->key(), "endpoints");  // ascending key order
  const json::array& endpoints = updater.at("endpoints").as_array();
  ASSERT_EQ(endpoints.size(), 1u);
  // The single endpoint must parse as an HTTPS URL whose path ends the URL, with no query.
  auto url = parse_http_url(std::string(endpoints[0].as_string()));
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->path, "/latest.json");
  EXPECT_EQ(url->query, "");

  const std::string key(updater.at("pubkey").as_string());
  // 152 base64 characters with no padding decode to 152 / 4 * 3 = 114 bytes: a 56-character
  // comment line, a newline, a 56-character key line and a final newline.
  ASSERT_EQ(key.size(), 152u);
  const std::string file = base64_decode(key);
  ASSERT_EQ(file.size(), 114u);
  EXPECT_EQ(file[56], '\n');
  EXPECT_EQ(file[113], '\n');
  EXPECT_TRUE(file.starts_with("untrusted comment: "));
  // Bytes 57 to 112 are the key line; as base64 it decodes to a 42-byte key record whose first two
  // bytes name the signature algorithm.
  const std::string record = base64_decode(file.substr(57, 56));
  ASSERT_EQ(record.size(), 42u);
  EXPECT_EQ(record.substr(0, 2), "Ed");
}

// The release build asks the project's own server, takes packages signed with the project's key
// and trusts the system's certificates only; a test build gets its own through its configuration.
TEST(ManifestValues, ReleaseBuildUpdateSettings) {
  EXPECT_EQ(update_endpoint(), "https://releases.tamsel.app/latest.json");
  EXPECT_EQ(base64_decode(update_public_key()),
            "untrusted comment: minisign public key: 1AE0E926125DDABD\n"
            "RWS92l0SJungGm/U+eFpyV6yfkY3KvdvnVQpDf+/P0gzRDu/K2RGDDDM\n");
  // No extra certificate authority is configured in a release build.
  EXPECT_FALSE(update_test_ca().has_value());
}

// The icon is 32 by 32 RGBA, so 32 * 32 * 4 = 4096 bytes; the three alpha counts add up to the
// 1024 pixels.
TEST(ManifestValues, DefaultWindowIcon) {
  const host::RgbaView& icon = manifest().default_window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // Alpha is the fourth byte of each pixel; for example, (31, 31) reads byte (31 * 32 + 31) * 4 +
  // 3 = 4095, the last one.
  auto alpha = [&](int x, int y) { return icon.rgba[(y * 32 + x) * 4 + 3]; };
  for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) EXPECT_EQ(alpha(x, y), 0);
  int transparent = 0, partial = 0, opaque = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const int a = alpha(x, y);
      (a == 0 ? transparent : a == 255 ? opaque : partial)++;
    }
  EXPECT_EQ(transparent, 24);
  EXPECT_EQ(partial, 128);
  EXPECT_EQ(opaque, 872);
  // Referred to, not copied: the context shows the same bytes.
  EXPECT_EQ(manifest().context().default_window_icon->rgba.data(), icon.rgba.data());
}

}  // namespace
