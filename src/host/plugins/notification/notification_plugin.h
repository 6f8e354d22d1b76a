#pragma once
// The notification plug-in: desktop notifications from a page, shown through the backend as
// coming from the application's identifier. A desktop notification needs no permission here, so
// it is always granted. Main thread.
#include <string>

#include "host/app.h"

namespace host {

class NotificationPlugin final : public Plugin {
 public:
  std::string name() const override { return "notification"; }
  // "is_permission_granted" (true), "request_permission" ("granted") and "notify" with
  // {options: {title, body}}, which shows the notification and answers null at once.
  bool handle(AppHandle& app, Invocation& call, Responder reply) override;
};

}  // namespace host
