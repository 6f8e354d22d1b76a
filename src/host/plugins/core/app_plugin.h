#pragma once
// The core plug-in "app": the program's name, version and identifier, and the host's own
// version.
#include <memory>
#include <string_view>

#include "host/app/app.h"

namespace host {
// The version of this host (src/host) itself, which "app|toolkit_version" answers.
inline constexpr std::string_view kHostVersion = "1.0.0";
std::unique_ptr<Plugin> make_app_plugin();
}  // namespace host
