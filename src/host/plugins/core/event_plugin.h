#pragma once
// The core plug-in "event": a page listens for events (listen, unlisten) and emits them to every
// page that listens (emit).
#include <memory>

#include "host/app/app.h"

namespace host {
std::unique_ptr<Plugin> make_event_plugin();
}  // namespace host
