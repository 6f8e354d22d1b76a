#pragma once
#include <expected>
#include <string>

#include "host/app/app.h"

namespace zizo {

// Runs once on the main thread when the event loop is ready, after the window "main" exists.
std::expected<void, std::string> setup_hook(host::AppHandle& app);

}  // namespace zizo
