#pragma once
// The command `refresh_icon_registration`: registers the application bundle again with the
// system's registration tool, then restarts the icon and notification agents.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "host/app/app.h"

namespace zizo {

// The tools the refresh runs; tests point them elsewhere.
struct IconRefreshTools {
  std::filesystem::path lsregister =
      "/System/Library/Frameworks/CoreServices.framework/Frameworks/LaunchServices.framework/"
      "Support/lsregister";
  std::string killall = "killall";  // found through the search path
};

// The blocking work for one bundle path: the tool with "-f" and the path; on success the two
// agent restarts, whose outcome is not looked at. Any thread but the main one.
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
