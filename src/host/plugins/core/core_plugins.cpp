/*
 * Builds the core plug-ins as one owned list, in the order event, window, app, each handed back as
 * a Plugin pointer.
 */
#include "host/app/core_plugins.h"

#include "host/plugins/core/app_plugin.h"
#include "host/plugins/core/event_plugin.h"
#include "host/plugins/core/window_plugin.h"

namespace host {

std::vector<std::unique_ptr<Plugin>> make_core_plugins() {
  std::vector<std::unique_ptr<Plugin>> out;
  out.push_back(make_event_plugin());
  out.push_back(make_window_plugin());
  out.push_back(make_app_plugin());
  return out;
}

}  // namespace host
