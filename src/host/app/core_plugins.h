#pragma once
// The host's own plug-ins ("event", "window", "app"), which the builder registers before the
// program's. They live in plugins/core like every other plug-in; only their maker is named here,
// so the application needs none of their headers.
#include <memory>
#include <vector>

#include "host/app/app.h"

namespace host {

std::vector<std::unique_ptr<Plugin>> make_core_plugins();

}  // namespace host
