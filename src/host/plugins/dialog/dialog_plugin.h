#pragma once
// The "dialog" plug-in: "plugin:dialog|save" {options: {defaultPath?, title?, filters?: [{name,
// extensions: [..]}]}} shows the backend's save dialog and answers the chosen path, or null when
// the user cancelled. The chosen file becomes writable for the fs plug-in for the rest of the run.
#include <expected>
#include <memory>
#include <string>

#include "host/app/app.h"

namespace host {

std::unique_ptr<Plugin> make_dialog_plugin();

// The dialog's options from the call's "options" object (absent: all defaults).
std::expected<SaveDialogOptions, std::string> save_dialog_options(const Invocation& call);

}  // namespace host
