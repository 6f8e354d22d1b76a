#pragma once
// Refreshes the application's registration with the desktop after an update. Blocking: run it on
// a worker thread.
#include <expected>
#include <string>

#include "host/app.h"

namespace zizo {

std::expected<void, std::string> refresh_icon_registration(host::AppHandle& app);

}  // namespace zizo
