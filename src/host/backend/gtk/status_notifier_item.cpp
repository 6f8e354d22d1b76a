/*
 * Exports a StatusNotifierItem object on the session bus, keeps it registered with the watcher,
 * and reports through the hosted handler whether a watcher has it. start connects to the bus,
 * exports the object with a vtable that answers method calls and property reads, subscribes to the
 * watcher's signals, then takes a per-process bus name. Once that name is held, a watch on the
 * watcher's name starts registration each time the watcher appears. A successful registration is
 * followed by up to three delayed looks at the watcher's item list. A missing entry, or an
 * unregistered signal naming us, leads to dropped, which registers again a bounded number of
 * times. Every pending timer and in-flight call lives in a member, so stop_registering can cancel
 * them all at once.
 */
#include "host/backend/gtk/status_notifier_item.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iterator>

#include "host/backend/gtk/gobject_ptr.h"

namespace host::gtk {
namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// Failed registrations with one watcher before giving up; the retry waits double each time,
// starting at 250 ms.
constexpr int kRegisterAttempts = 6;
// A watcher that keeps dropping the item is asked this many times more, then left alone.
constexpr int kReregisterLimit = 5;
// Looks at the watcher's list after a registration, in ms: some drop an item a while after
// taking it and say nothing.
constexpr unsigned kCheckDelays[] = {1000, 4000, 16000};

constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Activate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="SecondaryActivate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Scroll">
      <arg name="delta" type="i" direction="in"/>
      <arg name="orientation" type="s" direction="in"/>
    </method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus">
      <arg name="status" type="s"/>
    </signal>
  </interface>
</node>)xml";

// A new floating empty a(iiay) on each call, so each property reply and the tooltip gets its own.
GVariant* no_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

}  // namespace

StatusNotifierItem::StatusNotifierItem(Properties properties, Handlers handlers)
    : properties_(std::move(properties)), handlers_(std::move(handlers)) {
  // An item without pixels still has a valid IconPixmap value to return; the destructor's unref
  // balances the ref_sink below.
  if (!properties_.icon_pixmaps) properties_.icon_pixmaps = no_pixmaps();
  g_variant_ref_sink(properties_.icon_pixmaps);
}

std::expected<std::unique_ptr<StatusNotifierItem>, std::string> StatusNotifierItem::create(
    Properties properties, Handlers handlers) {
  std::unique_ptr<StatusNotifierItem> item(
      new StatusNotifierItem(std::move(properties), std::move(handlers)));
  // On failure the unique_ptr destroys the half-started item, and the destructor frees only what
  // start had set up, since each member stays zero until set.
  if (auto started = item->start(); !started) return std::unexpected(started.error());
  return item;
}

std::expected<void, std::string> StatusNotifierItem::start() {
  GError* raw = nullptr;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
  if (!bus_) {
    GErrorPtr error(raw);
    return std::unexpected(std::string("no session bus: ") + (error ? error->message : "?"));
  }
  node_ = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  // Shared by every item: the instance comes in as user data (`this`), never from the vtable.
  static const GDBusInterfaceVTable kVTable = {
      // Methods.
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
         GVariant* args, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<StatusNotifierItem*>(data);
        // Answered before the handler runs: a handler may take a while (showing the window)
        // and the host waits for nothing.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        gint32 x = 0, y = 0;
        // Only ContextMenu unpacks its coordinates; Activate and SecondaryActivate ignore theirs.
        if (std::strcmp(method, "Activate") == 0) {
          if (self->handlers_.activate) self->handlers_.activate();
        } else if (std::strcmp(method, "SecondaryActivate") == 0) {
          if (self->handlers_.secondary_activate) self->handlers_.secondary_activate();
        } else if (std::strcmp(method, "ContextMenu") == 0) {
          g_variant_get(args, "(ii)", &x, &y);
          if (self->handlers_.context_menu) self->handlers_.context_menu(x, y);
        }
        // Scroll: the icon has nothing to scroll through.
      },
      // Properties.
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
         GError** error, gpointer data) -> GVariant* {
        // A new floating value, or a new reference for IconPixmap, which GDBus takes; an unknown
        // name yields nullptr and becomes an UnknownProperty error.
        GVariant* value = static_cast<StatusNotifierItem*>(data)->property(name);
        if (!value)
          g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
        return value;
      },
      nullptr,
      {}};
  // The introspection XML declares a single interface, so index 0 is the item interface.
  object_id_ = g_dbus_connection_register_object(bus_, kItemPath, node_->interfaces[0], &kVTable,
                                                 this, nullptr, &raw);
  if (object_id_ == 0) {
    GErrorPtr error(raw);
    return std::unexpected(std::string("cannot export the tray item: ") +
                           (error ? error->message : "?"));
  }
  // A watcher that drops an item says so; a host that comes later may find the list without it.
  watcher_signals_ = g_dbus_connection_signal_subscribe(
      bus_, kWatcherName, kWatcherName, nullptr, kWatcherPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
          GVariant* args, gpointer data) {
        auto* self = static_cast<StatusNotifierItem*>(data);
        if (std::strcmp(signal, "StatusNotifierItemUnregistered") == 0 &&
            g_variant_is_of_type(args, G_VARIANT_TYPE("(s)"))) {
          const gchar* entry = nullptr;
          g_variant_get(args, "(&s)", &entry);
          if (self->names_us(entry)) self->dropped();
        } else if (std::strcmp(signal, "StatusNotifierHostRegistered") == 0 &&
                   !self->registering_ && !self->retry_ && !self->checking_) {
          self->checks_ = 0;
          self->check_registered();
        }
      },
      this, nullptr);
  // Counts the items made in this process, so two items never ask for the same name, e.g.
  // "org.kde.StatusNotifierItem-4211-1" and then "-2".
  static unsigned counter = 0;
  bus_name_ =
      "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
  // Once the name is ours, the watcher can be told of it; with no watcher on the bus (or when
  // it goes away, as when the panel restarts) the item is not hosted until one comes.
  owner_id_ = g_bus_own_name_on_connection(
      bus_, bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
      +[](GDBusConnection* bus, const gchar*, gpointer data) {
        auto* self = static_cast<StatusNotifierItem*>(data);
        // Keeps a single watch even if this runs again.
        if (self->watch_id_ != 0) return;
        self->watch_id_ = g_bus_watch_name_on_connection(
            bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
            +[](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
              auto* self = static_cast<StatusNotifierItem*>(data);
              // A watcher that (re)appears gets a fresh budget of attempts and re-registrations.
              self->attempts_ = 0;
              self->reregistrations_ = 0;
              self->register_with_watcher();
            },
            +[](GDBusConnection*, const gchar*, gpointer data) {
              auto* self = static_cast<StatusNotifierItem*>(data);
              // The watch stays, so the watcher's return starts registration again.
              self->stop_registering();
              self->set_hosted(false);
            },
            self, nullptr);
      },
      +[](GDBusConnection*, const gchar*, gpointer data) {
        // The name could not be had (or was lost): no host can reach the item.
        static_cast<StatusNotifierItem*>(data)->set_hosted(false);
      },
      this, nullptr);
  return {};
}

StatusNotifierItem::~StatusNotifierItem() {
  // Cancelling first makes any in-flight callback end at its cancelled check without touching the
  // freed item.
  stop_registering();
  if (watcher_signals_) g_dbus_connection_signal_unsubscribe(bus_, watcher_signals_);
  if (watch_id_) g_bus_unwatch_name(watch_id_);
  if (owner_id_) g_bus_unown_name(owner_id_);
  if (object_id_) g_dbus_connection_unregister_object(bus_, object_id_);
  if (node_) g_dbus_node_info_unref(node_);
  if (bus_) g_object_unref(bus_);
  g_variant_unref(properties_.icon_pixmaps);
}

void StatusNotifierItem::stop_registering() {
  if (retry_) g_source_remove(retry_);
  retry_ = 0;
  if (check_) g_source_remove(check_);
  check_ = 0;
  // Both cancellables are cancelled and released the same way; a null one is skipped.
  for (GCancellable** call : {&registering_, &checking_}) {
    if (!*call) continue;
    g_cancellable_cancel(*call);
    g_object_unref(*call);
    *call = nullptr;
  }
}

void StatusNotifierItem::register_with_watcher() {
  // Any earlier registration, retry or pending look is dropped, so only one registration is ever
  // in flight.
  stop_registering();
  registering_ = g_cancellable_new();
  g_dbus_connection_call(
      bus_, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
      g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, registering_,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        GError* raw = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
        GErrorPtr error(raw);
        // A cancelled call belongs to an item that is gone or a watcher that is gone.
        if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
        auto* self = static_cast<StatusNotifierItem*>(data);
        // The call finished, so its cancellable is released; stop_registering then has nothing
        // left to cancel for it.
        g_clear_object(&self->registering_);
        if (reply) {
          g_variant_unref(reply);
          self->set_hosted(true);
          // Each successful registration restarts the look cycle at its first delay.
          self->checks_ = 0;
          self->schedule_check();
          return;
        }
        self->set_hosted(false);
        // A watcher that has just taken its name may not serve its object yet: it is asked
        // again a few times, each after a longer wait, and then left alone.
        if (self->attempts_ >= kRegisterAttempts) return;
        // With attempts_ 0 to 5 the waits are 250, 500, 1000, 2000, 4000 and 8000 ms; the seventh
        // failure schedules nothing.
        self->retry_ = g_timeout_add(
            250u << self->attempts_++,
            +[](gpointer data) {
              auto* self = static_cast<StatusNotifierItem*>(data);
              self->retry_ = 0;
              self->register_with_watcher();
              return G_SOURCE_REMOVE;
            },
            self);
      },
      this);
}

void StatusNotifierItem::schedule_check() {
  // Nothing is scheduled while a look timer is pending or once all three delays are used. With
  // checks_ at 0, 1 and 2 the waits are 1, 4 and 16 s.
  if (check_ || checks_ >= static_cast<int>(std::size(kCheckDelays))) return;
  check_ = g_timeout_add(
      kCheckDelays[checks_++],
      +[](gpointer data) {
        auto* self = static_cast<StatusNotifierItem*>(data);
        self->check_ = 0;
        self->check_registered();
        return G_SOURCE_REMOVE;
      },
      this);
}

void StatusNotifierItem::check_registered() {
  // A look already in flight is cancelled, and its callback returns at the cancelled check, so
  // only the newest answer counts.
  if (check_) g_source_remove(check_);
  check_ = 0;
  if (checking_) {
    g_cancellable_cancel(checking_);
    g_object_unref(checking_);
  }
  checking_ = g_cancellable_new();
  g_dbus_connection_call(
      bus_, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kWatcherName, "RegisteredStatusNotifierItems"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, -1, checking_,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        GError* raw = nullptr;
        VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
        GErrorPtr error(raw);
        if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
        auto* self = static_cast<StatusNotifierItem*>(data);
        g_clear_object(&self->checking_);
        // A watcher without the list tells us nothing: it keeps the item as far as we know.
        if (!reply) return;
        VariantPtr list;
        {
          GVariant* inner = nullptr;
          // Properties.Get wraps the value in a variant, which is unwrapped here before its type
          // is checked.
          g_variant_get(reply.get(), "(v)", &inner);
          list.reset(inner);
        }
        if (!g_variant_is_of_type(list.get(), G_VARIANT_TYPE_STRING_ARRAY)) return;
        bool listed = false;
        GVariantIter it;
        g_variant_iter_init(&it, list.get());
        for (const gchar* entry = nullptr; g_variant_iter_next(&it, "&s", &entry);)
          listed = listed || self->names_us(entry);
        // Each look that still finds the item asks for the next one, so at most three follow a
        // registration.
        if (listed) {
          self->schedule_check();
        } else {
          self->dropped();
        }
      },
      this);
}

void StatusNotifierItem::dropped() {
  stop_registering();
  set_hosted(false);
  // Drops 1 to 5 register again. Drop 6 prints the message once, and every later drop is only
  // counted.
  if (reregistrations_ >= kReregisterLimit) {
    if (reregistrations_++ == kReregisterLimit)
      std::fprintf(stderr,
                   "the tray's StatusNotifier watcher dropped the tray icon %d times; it is not "
                   "registered again\n",
                   kReregisterLimit + 1);
    return;
  }
  ++reregistrations_;
  attempts_ = 0;
  register_with_watcher();
}

// Watchers list an item as its bus name, unique or well-known, alone or with the object's path.
bool StatusNotifierItem::names_us(std::string_view entry) const {
  for (std::string_view name :
       {std::string_view(bus_name_), std::string_view(g_dbus_connection_get_unique_name(bus_))}) {
    // The '/' test keeps a longer name from matching. "…-4211-1/StatusNotifierItem" matches
    // bus_name_ "…-4211-1", while "…-4211-10" does not.
    if (entry.starts_with(name) && (entry.size() == name.size() || entry[name.size()] == '/'))
      return true;
  }
  return false;
}

void StatusNotifierItem::set_hosted(bool hosted) {
  if (handlers_.hosted) handlers_.hosted(hosted);
}

GVariant* StatusNotifierItem::property(const char* name) const {
  const Properties& p = properties_;
  auto is = [name](const char* other) { return std::strcmp(name, other) == 0; };
  // Category, Status, WindowId and the empty overlay and attention values are fixed; only the id,
  // title, icon and menu path come from properties_.
  if (is("Category")) return g_variant_new_string("ApplicationStatus");
  if (is("Id")) return g_variant_new_string(p.id.c_str());
  if (is("Title")) return g_variant_new_string(p.title.c_str());
  if (is("Status")) return g_variant_new_string("Active");
  if (is("WindowId")) return g_variant_new_int32(0);
  if (is("IconThemePath")) return g_variant_new_string(p.icon_theme_path.c_str());
  if (is("IconName")) return g_variant_new_string(p.icon_name.c_str());
  if (is("IconPixmap")) return g_variant_ref(p.icon_pixmaps);
  if (is("OverlayIconName") || is("AttentionIconName") || is("AttentionMovieName"))
    return g_variant_new_string("");
  if (is("OverlayIconPixmap") || is("AttentionIconPixmap")) return no_pixmaps();
  if (is("ToolTip"))
    return g_variant_new("(s@a(iiay)ss)", p.icon_name.c_str(), no_pixmaps(), p.title.c_str(), "");
  // With ItemIsMenu false a host sends Activate on a left click and shows Menu on a right click.
  if (is("ItemIsMenu")) return g_variant_new_boolean(FALSE);
  if (is("Menu")) return g_variant_new_object_path(p.menu_path.c_str());
  return nullptr;
}

}  // namespace host::gtk
