#pragma once
// Start at login, through the login-item plug-in. The stored choice is the truth: it is applied
// again at every start, and the desktop's state is never read back. Main thread.
#include <filesystem>

#include "host/app/app.h"

namespace zizo {

// True when the file's status cannot be read (following links) for any reason: missing, a
// missing directory above it, access denied, a dangling link.
bool is_first_autostart_run(const std::filesystem::path& path);

// Enables or disables login start; the outcome is ignored. The plug-in's absence is a broken
// invariant that stops the program.
void apply_login_item(const host::AppHandle& app, bool enabled);

// The setup hook's login-item step: on a first run (no "autostart-settings.json", or no
// configuration directory) enables login start and writes the file; otherwise applies the stored
// flag and writes nothing. Registers AutostartState with the flag as read.
void setup_login_item(const host::AppHandle& app);

}  // namespace zizo
