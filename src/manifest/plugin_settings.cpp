/*
 * Turns the build's update macros into values: the endpoint is the host wrapped in an https URL
 * ending in /latest.json, the key is passed through unchanged, and an empty test CA string means
 * none. build_plugin_settings places the endpoint and the key under "updater".
 */
#include "manifest/plugin_settings.h"

#include <string_view>

#ifndef ZIZO_UPDATE_HOST
#error "ZIZO_UPDATE_HOST must be defined by the build"
#endif
#ifndef ZIZO_UPDATE_PUBKEY
#error "ZIZO_UPDATE_PUBKEY must be defined by the build"
#endif
#ifndef ZIZO_UPDATE_TEST_CA
#error "ZIZO_UPDATE_TEST_CA must be defined by the build"
#endif

namespace zizo {

std::string update_endpoint() {
  return std::string("https://") + ZIZO_UPDATE_HOST + "/latest.json";
}

std::string update_public_key() { return ZIZO_UPDATE_PUBKEY; }

std::optional<std::filesystem::path> update_test_ca() {
  constexpr std::string_view ca = ZIZO_UPDATE_TEST_CA;
  // An empty macro means no certificate authority is configured.
  if (ca.empty()) return std::nullopt;
  return std::filesystem::path(ca);
}

PluginSettings build_plugin_settings() {
  // Members in ascending key order.
  host::json::object updater;
  updater["endpoints"] = host::json::array{host::json::string(update_endpoint())};
  updater["pubkey"] = update_public_key();
  PluginSettings settings;
  settings["updater"] = std::move(updater);
  return settings;
}

}  // namespace zizo
