#pragma once
// Per-plug-in configuration handed to the plug-ins when they are registered. Only the updater
// has an entry: where to look for releases and the key that release packages are signed with.
#include <filesystem>
#include <optional>
#include <string>

#include "host/base/json.h"

namespace zizo {

// Plug-in key to its JSON value.
using PluginSettings = host::json::object;

// The build's update endpoint host and public key (set with ZIZO_UPDATE_HOST and
// ZIZO_UPDATE_PUBKEY when the program is configured; the key always comes as the base64 of a
// two-line minisign key file, whichever form it was given in).
std::string update_endpoint();
std::string update_public_key();
// The certificate authority a test build's updater trusts instead of the system's store
// (ZIZO_UPDATE_TEST_CA); none in any other build.
std::optional<std::filesystem::path> update_test_ca();

PluginSettings build_plugin_settings();

}  // namespace zizo
