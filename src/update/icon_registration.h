#pragma once
// The command `refresh_icon_registration`: after an update replaced the bundle, the installed
// program's menu entry and icons are brought in line with it and the desktop's caches of them
// refreshed (see host/plugins/updater/desktop_files.h). A program run from its build folder has
// nothing to refresh.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "host/app/app.h"
#include "host/plugins/updater/desktop_files.h"

namespace zizo {

// Where the refresh finds the desktop's tools; tests point it elsewhere.
using IconRefreshTools = host::updater::DesktopFileTools;

// The blocking work for one bundle path. Any thread but the main one.
std::expected<void, std::string> icon_refresh_task(const std::filesystem::path& bundle,
                                                   const IconRefreshTools& tools = {});

// The bundle path from the resource directory (its grandparent); none when it has no such parent.
std::optional<std::filesystem::path> bundle_from_resource_dir(
    const std::filesystem::path& resources);

// The whole command, blocking: resolves the bundle and runs the task. Any thread but the main one.
std::expected<void, std::string> refresh_icon_registration(host::AppHandle& app,
                                                           const IconRefreshTools& tools = {});

// The command as the dispatcher starts it: a worker finds the bundle, `icon_refresh_task` runs
// on the blocking pool and settles `reply` with null or the error text. Any thread.
void start_refresh_icon_registration(host::AppHandle& app, host::Responder reply,
                                     IconRefreshTools tools = {});

}  // namespace zizo
