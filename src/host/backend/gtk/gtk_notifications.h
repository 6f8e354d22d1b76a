#pragma once
// Desktop notifications through libnotify (freedesktop notification service). Main thread only.
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "host/backend/backend.h"

namespace host::gtk {

// Whom the notification service shows a notification as coming from: the program's name and
// icon, and its desktop entry (named by the identifier), which the service may look up instead.
struct NotificationSender {
  std::string name;
  std::filesystem::path icon_file;  // empty: none
  std::string desktop_entry;
};

// Shows the notification; `done` is called once, on the main thread: kClicked when the user
// chose the notification, kDismissed when it closed otherwise, or the error text when the
// notification service could not show it.
void show_notification(NotificationSpec spec, const NotificationSender& sender,
                       std::function<void(std::expected<NotificationResponse, std::string>)> done);

}  // namespace host::gtk
