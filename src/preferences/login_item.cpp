/*
 * Decides at startup whether login start is on and applies it through the autostart plug-in;
 * whether the settings file exists, not what it holds, marks a first run.
 */
#include "preferences/login_item.h"

#include <sys/stat.h>

#include "host/plugins/autostart/autostart_plugin.h"
#include "preferences/preference_files.h"
#include "preferences/preference_states.h"

namespace zizo {

bool is_first_autostart_run(const std::filesystem::path& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) != 0;
}

void apply_login_item(const host::AppHandle& app, bool enabled) {
  auto* plugin = dynamic_cast<host::AutostartPlugin*>(app.plugin("autostart"));
  if (!plugin) host::fatal("the login-item plug-in \"autostart\" is not registered");
  if (enabled) {
    (void)plugin->enable();
  } else {
    (void)plugin->disable();
  }
}

void setup_login_item(const host::AppHandle& app) {
  const AutostartSettings settings = load_autostart_settings(app);
  const auto path = autostart_settings_path(app);
  // Without a configuration directory there is no file to find, so every start counts as a first
  // run.
  const bool first_run = !path || is_first_autostart_run(*path);
  if (first_run) {
    apply_login_item(app, true);
    // Saving makes the file exist, so the next start reads the stored flag instead.
    save_autostart_settings(app, AutostartSettings{true});
  } else {
    apply_login_item(app, settings.enabled);
  }
  app.manage(AutostartState{std::make_shared<Guarded<AutostartSettings>>(settings)});
}

}  // namespace zizo
