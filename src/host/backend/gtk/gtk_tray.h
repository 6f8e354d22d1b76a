#pragma once
// The tray icon through AppIndicator (StatusNotifierItem), with an XEmbed icon of our own when
// the desktop has no StatusNotifier host. Main thread only.
#include <expected>
#include <memory>
#include <string>

#include "host/backend/backend.h"

namespace host::gtk {

std::expected<std::unique_ptr<Tray>, std::string> create_tray(TraySpec spec);

}  // namespace host::gtk
