// The plug-ins' entries other than "fs": each command with its allow/deny pair, plus the dialog's
// question and confirmation rules, which stand for its "message" command.
#include "manifest/permission_catalogue.h"

namespace zizo {

// Each command_entry gives every command its allow/deny pair and a default bundle of the listed
// allow rules, and the default resolves in that listed order.
void add_plugin_permissions(PermissionCatalogue& catalogue) {
  // The default lists its members in a different order from the commands, and the default's keys
  // follow the member order.
  catalogue.insert("autostart",
                   command_entry({"disable", "enable", "is_enabled"},
                                 {"allow-enable", "allow-disable", "allow-is-enabled"}));

  // The ask and confirm rules are added after command_entry, next to its generated rules; all four
  // name "message", so "dialog:allow-ask" yields the same key as "allow-message",
  // "plugin:dialog|message".
  PluginPermissions dialog =
      command_entry({"message", "open", "save"}, {"allow-message", "allow-save", "allow-open"});
  for (const char* id : {"allow-ask", "allow-confirm"})
    dialog.rules[id] = PermissionRule{.identifier = id, .allowed_commands = {"message"}};
  for (const char* id : {"deny-ask", "deny-confirm"})
    dialog.rules[id] = PermissionRule{.identifier = id, .denied_commands = {"message"}};
  catalogue.insert("dialog", std::move(dialog));

  // An empty default is still a bundle: "global-shortcut:default" resolves to no keys instead of
  // the missing-default error.
  catalogue.insert("global-shortcut", command_entry({"is_registered", "register", "register_all",
                                                     "unregister", "unregister_all"},
                                                    {}));

  catalogue.insert(
      "notification",
      command_entry({"batch", "cancel", "check_permissions", "create_channel", "delete_channel",
                     "get_active", "get_pending", "is_permission_granted", "list_channels",
                     "notify", "permission_state", "register_action_types", "register_listener",
                     "remove_active", "request_permission", "show"},
                    {"allow-is-permission-granted", "allow-request-permission", "allow-notify",
                     "allow-register-action-types", "allow-register-listener", "allow-cancel",
                     "allow-get-pending", "allow-remove-active", "allow-get-active",
                     "allow-check-permissions", "allow-show", "allow-batch", "allow-list-channels",
                     "allow-delete-channel", "allow-create-channel", "allow-permission-state"}));

  catalogue.insert("process", command_entry({"exit", "restart"}, {"allow-exit", "allow-restart"}));

  // "execute" is left out of the default on purpose: writing takes its own grant.
  catalogue.insert("sql", command_entry({"close", "execute", "load", "select"},
                                        {"allow-close", "allow-load", "allow-select"}));

  // Unlike sql, every command of this entry is in its default.
  catalogue.insert("updater",
                   command_entry({"check", "download", "download_and_install", "install"},
                                 {"allow-check", "allow-download", "allow-install",
                                  "allow-download-and-install"}));
}

}  // namespace zizo
