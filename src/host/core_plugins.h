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

// Argument helpers shared by the plug-ins: the value under `key`, or the text of the error.
std::expected<std::string, std::string> string_arg(const Invocation& call, std::string_view key);
std::expected<double, std::string> number_arg(const Invocation& call, std::string_view key);
std::expected<bool, std::string> bool_arg(const Invocation& call, std::string_view key);
std::string invalid_args(const Invocation& call, std::string_view key, std::string_view reason);
}  // namespace host
