#pragma once
// The core plug-in "app": the program's name, version and identifier, and the shell's own
// version.
#include <memory>
#include <string_view>

#include "host/app/app.h"

namespace host {
// The version of this shell (src/host) itself, which "app|toolkit_version" answers.
inline constexpr std::string_view kShellVersion = "1.0.0";
std::unique_ptr<Plugin> make_app_plugin();
}  // namespace host
