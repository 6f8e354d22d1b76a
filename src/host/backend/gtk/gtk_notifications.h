#pragma once
// Desktop notifications through libnotify (freedesktop notification service). Main thread only.
#include <expected>
#include <functional>
#include <string>

#include "host/backend/backend.h"

namespace host::gtk {

// Shows the notification; `done` is called once, on the main thread: kClicked when the user
// chose the notification, kDismissed when it closed otherwise, or the error text when the
// notification service could not show it.
void show_notification(NotificationSpec spec,
                       std::function<void(std::expected<NotificationResponse, std::string>)> done);

}  // namespace host::gtk
