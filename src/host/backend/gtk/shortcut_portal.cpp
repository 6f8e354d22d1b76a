/*
 * Binds global shortcuts through the desktop portal's GlobalShortcuts interface, with one portal
 * session per shortcut. add stores a Binding, subscribes to the Response on the request path it
 * predicts, then calls CreateSession. When that Response brings a session handle, it subscribes to
 * Activated and Deactivated, awaits a second Response and calls BindShortcuts. A call that fails
 * outright, or a Response that reports no session or no key, reaches the binding's refused
 * callback. The destructor cancels calls still in flight and drops the signal subscriptions the
 * bindings still hold.
 */
#include "host/backend/gtk/shortcut_portal.h"

#include <cstring>

#include "host/backend/gtk/gobject_ptr.h"
#include "host/backend/gtk/shortcut_session.h"

namespace host::gtk {
namespace {

constexpr const char* kService = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";
// The only id each session binds; since every session binds this same id, the session handle is
// what tells bindings apart.
constexpr const char* kShortcutId = "toggle";

// The path of the Request object the portal will answer on, known before the call so that its
// Response cannot be missed.
std::string request_path(GDBusConnection* bus, const std::string& token) {
  // Example: unique name ":1.42" and token "zizo_session1_7" give
  // "/org/freedesktop/portal/desktop/request/1_42/zizo_session1_7".
  std::string sender = g_dbus_connection_get_unique_name(bus);
  if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
  for (char& c : sender)
    if (c == '.') c = '_';
  return std::string(kPath) + "/request/" + sender + "/" + token;
}

std::string new_token(const char* kind) {
  // The counter is shared by every kind, so the third call overall gives "zizo_bind3_" followed by
  // a random number, whatever the earlier kinds were.
  static unsigned counter = 0;
  return std::string("zizo_") + kind + std::to_string(++counter) + "_" +
         std::to_string(g_random_int());
}

}  // namespace

// session is set once CreateSession's Response brings the handle; response and activated are
// subscription ids, 0 when none, and the destructor reads them.
struct ShortcutPortal::Binding {
  ShortcutPortal* owner;
  std::string accelerator;
  std::string description;
  std::function<void(ShortcutState)> handler;
  std::function<void(const std::string&)> refused;
  std::string session;
  guint response = 0;
  guint activated = 0;

  // Subscribing before the call is made means the Response cannot arrive unseen. Only one wait is
  // held at a time: the second await_response runs inside the first's callback, after response has
  // been reset to 0.
  void await_response(const std::string& path, void (*on)(Binding*, guint32, GVariant*)) {
    struct Ctx {
      Binding* self;
      void (*on)(Binding*, guint32, GVariant*);
    };
    response = g_dbus_connection_signal_subscribe(
        owner->bus_, kService, "org.freedesktop.portal.Request", "Response", path.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection* bus, const gchar*, const gchar*, const gchar*, const gchar*,
           GVariant* args, gpointer data) {
          auto* ctx = static_cast<Ctx*>(data);
          Binding* self = ctx->self;
          auto on = ctx->on;
          // self and on are copied out first because unsubscribing runs the destroy notify that
          // deletes ctx; resetting response keeps the destructor from unsubscribing twice.
          g_dbus_connection_signal_unsubscribe(bus, self->response);  // frees ctx
          self->response = 0;
          if (!g_variant_is_of_type(args, G_VARIANT_TYPE("(ua{sv})"))) return;
          // The portal's response codes are 0 for success and 1 for a request the user cancelled.
          guint32 code = 2;
          GVariant* results = nullptr;
          g_variant_get(args, "(u@a{sv})", &code, &results);
          on(self, code, results);
          g_variant_unref(results);
        },
        new Ctx{this, on}, [](gpointer data) { delete static_cast<Ctx*>(data); });
  }

  void fail(const std::string& why) {
    if (refused) refused(why);
  }
};

// A call the portal refused outright: no Response will follow.
static void on_call_done(GObject* source, GAsyncResult* result, gpointer data) {
  // A cancelled call comes from the destructor, after which the binding may already be freed, so
  // this returns before data is read.
  GError* raw = nullptr;
  VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
  GErrorPtr error(raw);
  if (reply || g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  static_cast<ShortcutPortal::Binding*>(data)->fail(
      std::string("the desktop's shortcut portal did not answer: ") + error->message);
}

bool shortcut_portal_offered(GDBusConnection* bus) {
  // Blocks for up to 5 s; any reply to the version property counts as offered, while an error or a
  // timeout counts as not.
  if (!bus) return false;
  // A portal that is not running yet is started by this call; one that has no GlobalShortcuts
  // answers at once that it has no such interface.
  VariantPtr reply(g_dbus_connection_call_sync(
      bus, kService, kPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kInterface, "version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
      5000, nullptr, nullptr));
  return reply != nullptr;
}

ShortcutPortal::ShortcutPortal(GDBusConnection* bus)
    : bus_(G_DBUS_CONNECTION(g_object_ref(bus))), cancellable_(g_cancellable_new()) {}

ShortcutPortal::~ShortcutPortal() {
  // Cancelling first makes pending completions see CANCELLED, so on_call_done leaves the bindings
  // alone.
  g_cancellable_cancel(cancellable_);
  for (const auto& b : bindings_) {
    if (b->response) g_dbus_connection_signal_unsubscribe(bus_, b->response);
    if (b->activated) g_dbus_connection_signal_unsubscribe(bus_, b->activated);
  }
  g_object_unref(cancellable_);
  g_object_unref(bus_);
}

void ShortcutPortal::add(const std::string& accelerator, const std::string& description,
                         std::function<void(ShortcutState)> handler,
                         std::function<void(const std::string&)> refused) {
  // session, response and activated keep their defaults; the Binding lives on the heap, so binding
  // stays valid after push_back.
  auto owned = std::make_unique<Binding>(
      Binding{this, accelerator, description, std::move(handler), std::move(refused)});
  Binding* binding = owned.get();
  bindings_.push_back(std::move(owned));

  const std::string token = new_token("session");
  binding->await_response(
      request_path(bus_, token), [](Binding* self, guint32 code, GVariant* results) {
        const char* session = nullptr;
        // "&s" borrows from results, which is unreffed once this returns, so the handle is copied
        // into self->session.
        if (code != 0 || !g_variant_lookup(results, "session_handle", "&s", &session)) {
          self->fail("the desktop's shortcut portal opened no session for it");
          return;
        }
        self->session = session;
        GDBusConnection* bus = self->owner->bus_;
        // Subscribed before BindShortcuts is called, with no member filter, so every binding sees
        // every session's signals; the handler keeps only its own.
        self->activated = g_dbus_connection_signal_subscribe(
            bus, kService, kInterface, nullptr, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
               GVariant* args, gpointer data) {
              auto* b = static_cast<Binding*>(data);
              const bool pressed = std::strcmp(signal, "Activated") == 0;
              if (!pressed && std::strcmp(signal, "Deactivated") != 0) return;
              if (!g_variant_is_of_type(args, G_VARIANT_TYPE("(osta{sv})"))) return;
              const char *session, *id;
              g_variant_get(args, "(&o&st@a{sv})", &session, &id, nullptr, nullptr);
              if (b->session != session || std::strcmp(id, kShortcutId) != 0) return;
              b->handler(pressed ? ShortcutState::kPressed : ShortcutState::kReleased);
            },
            self, nullptr);

        const std::string bind_token = new_token("bind");
        self->await_response(
            request_path(bus, bind_token), [](Binding* b, guint32 code, GVariant* results) {
              GVariant* shortcuts =
                  g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
              // Example: code 0 with an empty shortcuts array is reported as "bound no key", and
              // code 1 as "declined".
              const bool bound = code == 0 && shortcuts && g_variant_n_children(shortcuts) > 0;
              if (shortcuts) g_variant_unref(shortcuts);
              if (!bound)
                b->fail(code == 1 ? "the desktop's shortcut portal declined it"
                                  : "the desktop's shortcut portal bound no key for it");
            });
        GVariantBuilder entry;
        g_variant_builder_init(&entry, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&entry, "{sv}", "description",
                              g_variant_new_string(self->description.c_str()));
        // Example: "alt+space" is sent as "ALT+space".
        g_variant_builder_add(&entry, "{sv}", "preferred_trigger",
                              g_variant_new_string(portal_trigger(self->accelerator).c_str()));
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
        g_variant_builder_add(&list, "(s@a{sv})", kShortcutId, g_variant_builder_end(&entry));
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&options, "{sv}", "handle_token",
                              g_variant_new_string(bind_token.c_str()));
        // The empty string is the parent window; self is passed so that an outright refusal
        // reaches this binding's fail.
        g_dbus_connection_call(bus, kService, kPath, kInterface, "BindShortcuts",
                               g_variant_new("(o@a(sa{sv})sa{sv})", session,
                                             g_variant_builder_end(&list), "", &options),
                               G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1,
                               self->owner->cancellable_, &on_call_done, self);
      });

  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  // This token names the session object the portal creates; its handle comes back in the
  // Response's results.
  g_variant_builder_add(&options, "{sv}", "session_handle_token",
                        g_variant_new_string(new_token("s").c_str()));
  g_dbus_connection_call(bus_, kService, kPath, kInterface, "CreateSession",
                         g_variant_new("(a{sv})", &options), G_VARIANT_TYPE("(o)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, cancellable_, &on_call_done, binding);
}

}  // namespace host::gtk
