#pragma once
// The shell's own core plug-ins: "event" (listen, unlisten, emit), "window" (the current
// window's size, visibility and drag) and "app" (name, version, identifier).
#include <memory>
#include <vector>

#include "host/app.h"

namespace host {
std::vector<std::unique_ptr<Plugin>> make_core_plugins();

// Argument helpers shared by the plug-ins: the value under `key`, or the text of the error.
std::expected<std::string, std::string> string_arg(const Invocation& call, std::string_view key);
std::expected<double, std::string> number_arg(const Invocation& call, std::string_view key);
std::expected<bool, std::string> bool_arg(const Invocation& call, std::string_view key);
std::string invalid_args(const Invocation& call, std::string_view key, std::string_view reason);
}  // namespace host
