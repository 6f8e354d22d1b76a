#include "host/backend/gtk/single_instance.h"

#include <gdk/gdkx.h>
#include <gio/gio.h>

#include "host/backend/gtk/user_time.h"

namespace host::gtk {
namespace {

// The startup notification id this start was launched with ("" without one): its time is that
// of the user's launch, which the running instance shows its window with.
std::string own_startup_id() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return {};
  const char* id = gdk_x11_display_get_startup_notification_id(display);
  return id && g_utf8_validate(id, -1, nullptr) ? id : "";
}

bool plain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// "org.example.app" → "/org/example/app": the object path of the running instance.
std::string object_path(const std::string& identifier) {
  std::string path = "/";
  for (char c : identifier) path += c == '.' ? '/' : plain(c) ? c : '_';
  return path;
}

// "org.example.app" → "org.example.Instance": the interface of the running instance, in place
// of the identifier's last element. Every release so far answers on this name.
std::string interface_name(const std::string& identifier) {
  std::string name;
  for (char c : identifier.substr(0, identifier.rfind('.'))) name += c == '.' || plain(c) ? c : '_';
  return name + ".Instance";
}

}  // namespace

struct SingleInstance::State {
  GDBusConnection* bus = nullptr;
  GDBusNodeInfo* node = nullptr;
  guint registration = 0;
  std::function<void()> on_reopen;

  ~State() {
    if (registration) g_dbus_connection_unregister_object(bus, registration);
    if (node) g_dbus_node_info_unref(node);
    if (bus) g_object_unref(bus);
  }
};

std::unique_ptr<SingleInstance> SingleInstance::claim(const std::string& identifier,
                                                      std::function<void()> on_reopen, Role& role) {
  role = Role::kAlone;
  auto self = std::unique_ptr<SingleInstance>(new SingleInstance);
  self->state_ = std::make_unique<State>();
  State& s = *self->state_;
  s.on_reopen = std::move(on_reopen);
  s.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!s.bus || !g_dbus_is_name(identifier.c_str())) return self;
  const std::string path = object_path(identifier);
  const std::string interface = interface_name(identifier);

  // The name is asked for without queueing: it is ours, or another instance runs. When that
  // instance does not answer (it is ending, as during a restart), the name is asked for again.
  guint32 result = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    GVariant* reply = g_dbus_connection_call_sync(
        s.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", identifier.c_str(), 4u /* DO_NOT_QUEUE */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (!reply) return self;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    if (result != 3 /* EXISTS */) break;
    GVariant* done =
        g_dbus_connection_call_sync(s.bus, identifier.c_str(), path.c_str(), interface.c_str(),
                                    "Reopen", g_variant_new("(s)", own_startup_id().c_str()),
                                    nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (done) {
      g_variant_unref(done);
      role = Role::kHandedOver;
      return self;
    }
  }
  if (result != 1 /* PRIMARY_OWNER */ && result != 4 /* ALREADY_OWNER */) return self;

  static const GDBusInterfaceVTable kVTable = {
      [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
         GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* state = static_cast<State*>(data);
        // Only a process of this user's session bus can call; the call carries nothing but the
        // launch's startup id, whose time is all that is read of it.
        (void)sender;
        if (g_strcmp0(method, "Reopen") == 0) {
          const char* startup_id = "";
          g_variant_get(parameters, "(&s)", &startup_id);
          {
            // Without a time in the id the show takes the X server's time: the start is now.
            const UserActionTime launched_at(startup_id_time(startup_id));
            if (state->on_reopen) state->on_reopen();
          }
          // The launcher's busy cursor ends here, since the new start shows no window of its own.
          if (*startup_id) gdk_notify_startup_complete_with_id(startup_id);
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
      },
      nullptr,
      nullptr,
      {}};
  const std::string introspection =
      "<node><interface name='" + interface +
      "'><method name='Reopen'><arg type='s' name='startup_id' direction='in'/></method>"
      "</interface></node>";
  s.node = g_dbus_node_info_new_for_xml(introspection.c_str(), nullptr);
  if (s.node)
    s.registration = g_dbus_connection_register_object(s.bus, path.c_str(), s.node->interfaces[0],
                                                       &kVTable, &s, nullptr, nullptr);
  role = Role::kPrimary;
  return self;
}

SingleInstance::~SingleInstance() = default;

}  // namespace host::gtk
