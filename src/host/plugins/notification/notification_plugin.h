#pragma once
// The notification plug-in: desktop notifications from a page, shown through the backend as
// coming from the application's identifier. A desktop notification needs no permission here, so
// it is always granted. Main thread.
#include <string>

#include "host/app/app.h"
#include "host/app/command_plugin.h"

namespace host {

// "is_permission_granted" (true), "request_permission" ("granted") and "notify" with
// {options: {title, body}}, which shows the notification and answers null at once.
class NotificationPlugin final : public CommandPlugin<NotificationPlugin> {
 public:
  std::string name() const override { return "notification"; }

 private:
  friend CommandPlugin;
  void is_permission_granted(AppHandle& app, Invocation& call, Responder& reply);
  void request_permission(AppHandle& app, Invocation& call, Responder& reply);
  void notify(AppHandle& app, Invocation& call, Responder& reply);

  static constexpr Command kCommands[] = {
      {"is_permission_granted", &NotificationPlugin::is_permission_granted},
      {"request_permission", &NotificationPlugin::request_permission},
      {"notify", &NotificationPlugin::notify},
  };
};

}  // namespace host
