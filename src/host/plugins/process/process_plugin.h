#pragma once
// The process plug-in "process": "restart" ends the run and starts the bundle's executable
// again; "exit" {code} ends the run with that code. Both go through the exit path.
#include <memory>

#include "host/app/app.h"

namespace host {
std::unique_ptr<Plugin> make_process_plugin();
}  // namespace host
