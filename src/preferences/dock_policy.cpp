/*
 * Loads the Dock preference, applies it, and shares it as DockState so the preference commands
 * update the same guarded record.
 */
#include "preferences/dock_policy.h"

#include "preferences/preference_files.h"
#include "preferences/preference_states.h"

namespace zizo {

void apply_dock_policy(const host::AppHandle& app, bool enabled) {
  app.set_activation_policy(enabled);
}

void setup_dock(const host::AppHandle& app) {
  const DockSettings settings = load_dock_settings(app);
  apply_dock_policy(app, settings.enabled);
  app.manage(DockState{std::make_shared<Guarded<DockSettings>>(settings)});
}

}  // namespace zizo
