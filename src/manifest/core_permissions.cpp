// The host's core modules: one allow/deny rule pair per command and a default bundle each;
// "core" itself gathers the nine default bundles.
#include "manifest/permission_catalogue.h"

namespace zizo {
namespace {

// The version command's name comes from a constant, so its allow-rule name is built with
// rule_identifier instead of being written out. That keeps the rule in step with the same constant
// in the core:app command list below.
const std::string kToolkitVersionRule = rule_identifier("allow", kHostVersionCommand);

}  // namespace

// Fills the catalogue with the "core" bundle entry and the nine core module entries. In each
// command_entry call the first list names the module's commands. The second list holds only allow
// rules, each named "allow-" plus a command with its underscores turned into hyphens, e.g.
// set_as_app_menu becomes allow-set-as-app-menu. A command from the first list can be left out of
// the second.
void add_core_permissions(PermissionCatalogue& catalogue) {
  PluginPermissions core;
  // Each of the nine bundle identifiers is a module entry key inserted below plus ":default". The
  // module names also match kCoreModules in the authority, which maps a bridge module to its
  // "core:" entry. A core module added here needs adding there too, or its global scopes will not
  // be found.
  core.default_bundle =
      default_bundle({"core:path:default", "core:event:default", "core:window:default",
                      "core:webview:default", "core:app:default", "core:image:default",
                      "core:resources:default", "core:menu:default", "core:tray:default"});
  // In this code the "core" entry sets only its default bundle and declares no commands of its
  // own.
  catalogue.insert("core", std::move(core));

  // 15 commands, 8 of them in the second list: the name, version, identifier and bundle-type
  // queries, the multi-window query, and the listener registration calls. app_hide, app_show,
  // default_window_icon, the two data-store calls, set_app_theme and set_dock_visibility are left
  // out.
  catalogue.insert(
      "core:app",
      command_entry({"app_hide", "app_show", "bundle_type", "default_window_icon",
                     "fetch_data_store_identifiers", "identifier", "name", "register_listener",
                     "remove_data_store", "remove_listener", "set_app_theme", "set_dock_visibility",
                     "supports_multiple_windows", kHostVersionCommand, "version"},
                    {"allow-version", "allow-name", kToolkitVersionRule, "allow-identifier",
                     "allow-bundle-type", "allow-register-listener", "allow-remove-listener",
                     "allow-supports-multiple-windows"}));

  // All four event commands appear in the second list.
  catalogue.insert("core:event", command_entry({"emit", "emit_to", "listen", "unlisten"},
                                               {"allow-listen", "allow-unlisten", "allow-emit",
                                                "allow-emit-to"}));

  // All five image commands appear in the second list.
  catalogue.insert("core:image", command_entry({"from_bytes", "from_path", "new", "rgba", "size"},
                                               {"allow-new", "allow-from-bytes", "allow-from-path",
                                                "allow-rgba", "allow-size"}));

  // All 22 menu commands appear in the second list, listed in a different order from the command
  // list.
  catalogue.insert("core:menu", command_entry({"append",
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
                                               "text"},
                                              {"allow-new",
                                               "allow-append",
                                               "allow-prepend",
                                               "allow-insert",
                                               "allow-remove",
                                               "allow-remove-at",
                                               "allow-items",
                                               "allow-get",
                                               "allow-popup",
                                               "allow-create-default",
                                               "allow-set-as-app-menu",
                                               "allow-set-as-window-menu",
                                               "allow-text",
                                               "allow-set-text",
                                               "allow-is-enabled",
                                               "allow-set-enabled",
                                               "allow-set-accelerator",
                                               "allow-set-as-windows-menu-for-nsapp",
                                               "allow-set-as-help-menu-for-nsapp",
                                               "allow-is-checked",
                                               "allow-set-checked",
                                               "allow-set-icon"}));

  // All eight path commands appear in the second list.
  catalogue.insert(
      "core:path",
      command_entry({"basename", "dirname", "extname", "is_absolute", "join", "normalize",
                     "resolve", "resolve_directory"},
                    {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
                     "allow-dirname", "allow-extname", "allow-basename", "allow-is-absolute"}));

  // One command, close, together with its allow rule.
  catalogue.insert("core:resources", command_entry({"close"}, {"allow-close"}));

  // All 12 tray commands appear in the second list, including the icon, menu, title and visibility
  // setters.
  catalogue.insert(
      "core:tray",
      command_entry({"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                     "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
                     "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
                    {"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon",
                     "allow-set-menu", "allow-set-tooltip", "allow-set-title", "allow-set-visible",
                     "allow-set-temp-dir-path", "allow-set-icon-as-template",
                     "allow-set-icon-with-as-template", "allow-set-show-menu-on-left-click"}));

  // Only 4 of the 18 webview commands are in the second list: the listing, position and size
  // queries and the devtools toggle. Creating, closing, showing, hiding, reparenting, printing,
  // clearing browsing data and every set_webview_* call are left out.
  catalogue.insert(
      "core:webview",
      command_entry(
          {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
           "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
           "set_webview_background_color", "set_webview_focus", "set_webview_position",
           "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide",
           "webview_position", "webview_show", "webview_size"},
          {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
           "allow-internal-toggle-devtools"}));

  // 78 window commands, 28 of them in the second list: the queries for sizes, positions, monitors,
  // state flags, title, theme, scale factor and cursor position, plus internal_toggle_maximize. No
  // set_*, show, hide, close, create or dragging command is among them. A call such as set_size
  // therefore needs a grant that names its rule, like "core:window:allow-set-size" in the
  // GrantSpec example.
  catalogue.insert("core:window",
                   command_entry({"activity_name",
                                  "available_monitors",
                                  "center",
                                  "close",
                                  "create",
                                  "current_monitor",
                                  "cursor_position",
                                  "destroy",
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
                                  "maximize",
                                  "minimize",
                                  "monitor_from_point",
                                  "outer_position",
                                  "outer_size",
                                  "primary_monitor",
                                  "request_user_attention",
                                  "scale_factor",
                                  "scene_identifier",
                                  "set_always_on_bottom",
                                  "set_always_on_top",
                                  "set_background_color",
                                  "set_badge_count",
                                  "set_badge_label",
                                  "set_closable",
                                  "set_content_protected",
                                  "set_cursor_grab",
                                  "set_cursor_icon",
                                  "set_cursor_position",
                                  "set_cursor_visible",
                                  "set_decorations",
                                  "set_effects",
                                  "set_enabled",
                                  "set_focus",
                                  "set_focusable",
                                  "set_fullscreen",
                                  "set_icon",
                                  "set_ignore_cursor_events",
                                  "set_max_size",
                                  "set_maximizable",
                                  "set_min_size",
                                  "set_minimizable",
                                  "set_overlay_icon",
                                  "set_position",
                                  "set_progress_bar",
                                  "set_resizable",
                                  "set_shadow",
                                  "set_simple_fullscreen",
                                  "set_size",
                                  "set_size_constraints",
                                  "set_skip_taskbar",
                                  "set_theme",
                                  "set_title",
                                  "set_title_bar_style",
                                  "set_visible_on_all_workspaces",
                                  "show",
                                  "start_dragging",
                                  "start_resize_dragging",
                                  "theme",
                                  "title",
                                  "toggle_maximize",
                                  "unmaximize",
                                  "unminimize"},
                                 {"allow-get-all-windows",    "allow-scale-factor",
                                  "allow-inner-position",     "allow-outer-position",
                                  "allow-inner-size",         "allow-outer-size",
                                  "allow-is-fullscreen",      "allow-is-minimized",
                                  "allow-is-maximized",       "allow-is-focused",
                                  "allow-is-decorated",       "allow-is-resizable",
                                  "allow-is-maximizable",     "allow-is-minimizable",
                                  "allow-is-closable",        "allow-is-visible",
                                  "allow-is-enabled",         "allow-title",
                                  "allow-current-monitor",    "allow-primary-monitor",
                                  "allow-monitor-from-point", "allow-available-monitors",
                                  "allow-cursor-position",    "allow-theme",
                                  "allow-is-always-on-top",   "allow-activity-name",
                                  "allow-scene-identifier",   "allow-internal-toggle-maximize"}));
}

}  // namespace zizo
