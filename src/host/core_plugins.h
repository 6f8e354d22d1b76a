#pragma once
// The shell's own core plug-ins: "event" (listen, unlisten, emit), "window" (the current
// window's size, visibility and drag) and "app" (name, version, identifier, the shell's own
// version).
#include <memory>
#include <string_view>
#include <vector>

#include "host/app.h"

namespace host {

// The version of this shell (src/host) itself, which "app|toolkit_version" answers.
inline constexpr std::string_view kShellVersion = "1.0.0";
std::vector<std::unique_ptr<Plugin>> make_core_plugins();

}  // namespace host
