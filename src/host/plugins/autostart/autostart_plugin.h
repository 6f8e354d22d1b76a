#pragma once
// The login-item plug-in "autostart": makes the desktop start the program when the user logs in.
// On Linux the launch agent is an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/<identifier>.desktop (default ~/.config/autostart/…), whose Exec
// line is the program's executable followed by the configured arguments.
//
// Bridge operations: "plugin:autostart|enable", "|disable", "|is_enabled".
// enable()/disable()/is_enabled(): main thread (they touch only the entry file).
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "host/app/app.h"
#include "host/app/command_plugin.h"

namespace host {

enum class LaunchKind { kLaunchAgent };

class AutostartPlugin final : public CommandPlugin<AutostartPlugin> {
 public:
  AutostartPlugin(LaunchKind kind, std::vector<std::string> arguments);

  std::string name() const override { return "autostart"; }
  std::expected<void, std::string> setup(AppHandle& app) override;

  // Writes the entry (again, when it is there already).
  std::expected<void, std::string> enable() const;
  // Removes the entry; no entry is success.
  std::expected<void, std::string> disable() const;
  std::expected<bool, std::string> is_enabled() const;

  // The entry's path; an error when neither XDG_CONFIG_HOME nor HOME is usable.
  std::expected<std::filesystem::path, std::string> entry_path() const;
  // The entry file's text.
  std::string entry_text() const;

 private:
  friend CommandPlugin;
  void enable_command(AppHandle& app, Invocation& call, Responder& reply);
  void disable_command(AppHandle& app, Invocation& call, Responder& reply);
  void is_enabled_command(AppHandle& app, Invocation& call, Responder& reply);

  static constexpr Command kCommands[] = {
      {"enable", &AutostartPlugin::enable_command},
      {"disable", &AutostartPlugin::disable_command},
      {"is_enabled", &AutostartPlugin::is_enabled_command},
  };

  LaunchKind kind_;
  std::vector<std::string> arguments_;
  std::string identifier_;
  std::string product_name_;
  std::filesystem::path executable_;
  std::filesystem::path icon_file_;
  std::string description_;
};

// One argument of a desktop entry's Exec key: quoted when needed, then escaped as a string value.
std::string desktop_exec_argument(const std::string& argument);

}  // namespace host
