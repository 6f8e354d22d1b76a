#pragma once
// The tray icon: a StatusNotifierItem of our own with its menu over D-Bus, and an XEmbed icon
// while the desktop has no StatusNotifierWatcher. Main thread only.
#include <expected>
#include <memory>
#include <string>

#include "host/backend/backend.h"

namespace host::gtk {

// `app_identifier` names the folder of the tray's symbolic icon (see prepare_tray_image).
std::expected<std::unique_ptr<Tray>, std::string> create_tray(TraySpec spec,
                                                              const std::string& app_identifier);

}  // namespace host::gtk
