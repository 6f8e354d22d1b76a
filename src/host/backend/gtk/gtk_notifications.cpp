#include "host/backend/gtk/gtk_notifications.h"

#include <libnotify/notify.h>

#include "host/backend/gtk/gobject_ptr.h"

namespace host::gtk {
namespace {

using Done = std::function<void(std::expected<NotificationResponse, std::string>)>;

// Lives until the notification closes; holds the one answer owed.
struct Shown {
  GObjectPtr<NotifyNotification> notification;
  Done done;

  void answer(std::expected<NotificationResponse, std::string> response) {
    if (!done) return;
    Done once = std::move(done);
    done = nullptr;
    once(std::move(response));
  }
};

void on_default_action(NotifyNotification*, char*, gpointer data) {
  static_cast<Shown*>(data)->answer(NotificationResponse::kClicked);
}

void on_closed(NotifyNotification*, gpointer data) {
  auto* shown = static_cast<Shown*>(data);
  shown->answer(NotificationResponse::kDismissed);
  // The last tie: the notification object and this record go now.
  g_signal_handlers_disconnect_by_data(shown->notification.get(), shown);
  delete shown;
}

}  // namespace

void show_notification(NotificationSpec spec, const NotificationSender& sender, Done done) {
  if (!notify_is_initted() && !notify_init(sender.name.c_str())) {
    done(std::unexpected(std::string("the notification service could not be initialised")));
    return;
  }
  // The freedesktop notification has a summary and a body: the subtitle leads the body.
  std::string body = spec.subtitle;
  if (!spec.body.empty()) body += (body.empty() ? "" : "\n") + spec.body;
  // The icon travels as a file URI, the form every notification service reads.
  GCharPtr icon(sender.icon_file.empty()
                    ? nullptr
                    : g_filename_to_uri(sender.icon_file.c_str(), nullptr, nullptr));
  auto* shown =
      new Shown{GObjectPtr<NotifyNotification>(notify_notification_new(
                    spec.title.c_str(), body.empty() ? nullptr : body.c_str(), icon.get())),
                std::move(done)};
  NotifyNotification* n = shown->notification.get();
  notify_notification_set_app_name(n, sender.name.c_str());
  if (!sender.desktop_entry.empty())
    notify_notification_set_hint_string(n, "desktop-entry", sender.desktop_entry.c_str());
  if (spec.sound) notify_notification_set_hint_string(n, "sound-name", "message-new-instant");
  // The "default" action is what the service sends when the notification itself is clicked.
  notify_notification_add_action(n, "default", "Open", &on_default_action, shown, nullptr);
  g_signal_connect(n, "closed", G_CALLBACK(&on_closed), shown);
  GError* raw = nullptr;
  if (!notify_notification_show(n, &raw)) {
    GErrorPtr error(raw);
    std::string text = error ? error->message : "the notification could not be shown";
    g_signal_handlers_disconnect_by_data(n, shown);
    shown->answer(std::unexpected(text));
    delete shown;
  }
}

}  // namespace host::gtk
