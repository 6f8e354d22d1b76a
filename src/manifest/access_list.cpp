#include "manifest/access_list.h"

#include <utility>

#include "manifest/manifest_error.h"
#include "manifest/permission_catalogue.h"

namespace zizo {
namespace {

struct ModuleCommands {
  const char* module;
  std::vector<std::string> commands;
};

// The allowed operations by module. Both windows' pages get the same set.
std::vector<ModuleCommands> allowed_operations() {
  return {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
        "supports_multiple_windows", kShellVersionCommand, "version"}},
      {"autostart", {"disable", "enable", "is_enabled"}},
      {"dialog", {"message", "open", "save"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"fs", {"write_text_file"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"notification",
       {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
        "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
        "register_action_types", "register_listener", "remove_active", "request_permission",
        "show"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"process", {"exit", "restart"}},
      {"resources", {"close"}},
      {"sql", {"close", "execute", "load", "select"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
        "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
        "set_title", "set_tooltip", "set_visible"}},
      {"updater", {"check", "download", "download_and_install", "install"}},
      {"webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name",
        "available_monitors",
        "close",
        "current_monitor",
        "cursor_position",
        "get_all_windows",
        "hide",
        "inner_position",
        "inner_size",
        "internal_toggle_maximize",
        "is_always_on_top",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "monitor_from_point",
        "outer_position",
        "outer_size",
        "primary_monitor",
        "scale_factor",
        "scene_identifier",
        "set_focus",
        "set_size",
        "start_dragging",
        "theme",
        "title"}},
  };
}

WildcardPattern compile_or_throw(std::string_view text) {
  auto p = WildcardPattern::compile(text);
  if (!p) throw ManifestError(p.error());
  return std::move(*p);
}

}  // namespace

AccessList build_access_list() {
  std::vector<WildcardPattern> windows;
  for (const char* label : kGrantedWindows) windows.push_back(compile_or_throw(label));
  auto grant = [&windows](std::optional<uint64_t> scope_id) {
    return CommandGrant{.origin = {}, .windows = windows, .webviews = {}, .scope_id = scope_id};
  };

  AccessList list;
  for (const ModuleCommands& m : allowed_operations()) {
    for (const std::string& command : m.commands) {
      std::string key = "plugin:" + std::string(m.module) + "|" + command;
      std::vector<CommandGrant> grants;
      grants.push_back(
          grant(key == "plugin:fs|write_text_file" ? std::optional(kHomeScopeId) : std::nullopt));
      // Granted once by the SQL default bundle and once more on its own: two equal grants.
      if (key == "plugin:sql|select") grants.push_back(grant(std::nullopt));
      list.allowed_commands[std::move(key)] = std::move(grants);
    }
  }
  list.command_scopes[kHomeScopeId] = ResolvedScope{.allowed = {path_scope(kHomeScopePattern)}};
  return list;
}

std::vector<GrantSpec> application_grants() {
  std::vector<GrantSpec> grants = {
      {"core:default", {}},
      {"core:window:allow-start-dragging", {}},
      {"core:window:allow-set-size", {}},
      {"core:window:allow-hide", {}},
      {"core:window:allow-close", {}},
      {"core:window:allow-set-focus", {}},
      {"sql:default", {}},
      {"sql:allow-execute", {}},
      {"sql:allow-select", {}},
      {"dialog:default", {}},
      {"fs:allow-write-text-file", {path_scope(kHomeScopePattern)}},
      {"notification:default", {}},
      {"autostart:default", {}},
      {"process:default", {}},
      {"updater:default", {}},
  };
  return grants;
}

}  // namespace zizo
