#pragma once
// The Dock preference acts on the desktop: with it on the program has a taskbar entry and the
// application menu, with it off it lives in the tray only. Main thread.
#include "host/app/app.h"

namespace zizo {

// Regular activation policy when `enabled`, accessory when not.
void apply_dock_policy(const host::AppHandle& app, bool enabled);

// The setup hook's Dock step: reads "dock-settings.json" (default on), applies the policy and
// registers DockState. Writes nothing.
void setup_dock(const host::AppHandle& app);

}  // namespace zizo
