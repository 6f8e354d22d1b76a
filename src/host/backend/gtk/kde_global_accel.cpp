#include "host/backend/gtk/kde_global_accel.h"

#include <algorithm>
#include <cstring>

#include "host/backend/gtk/gobject_ptr.h"
#include "host/backend/gtk/shortcut_session.h"

namespace host::gtk {
namespace {

constexpr const char* kService = "org.kde.kglobalaccel";
constexpr const char* kPath = "/kglobalaccel";
constexpr const char* kInterface = "org.kde.KGlobalAccel";
// The service may be started on demand by the first call.
constexpr int kTimeoutMs = 10000;
// setShortcut's flags: the action is there now; the keys given are its default. Without
// NoAutoloading (4) the service answers the key it keeps for the action, the user's own among
// them, and sets the given one only on the action's first registration.
constexpr guint32 kSetPresent = 2;
constexpr guint32 kIsDefault = 8;

VariantPtr call(GDBusConnection* bus, const char* method, GVariant* args, const char* reply_type,
                std::string& error) {
  GError* raw = nullptr;
  VariantPtr reply(g_dbus_connection_call_sync(bus, kService, kPath, kInterface, method, args,
                                               reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                                               G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, &raw));
  GErrorPtr err(raw);
  if (!reply) error = err ? err->message : "no answer";
  return reply;
}

GVariant* action_id(const std::string& component, const std::string& action,
                    const std::string& component_friendly, const std::string& action_friendly) {
  const char* parts[] = {component.c_str(), action.c_str(), component_friendly.c_str(),
                         action_friendly.c_str()};
  return g_variant_new_strv(parts, 4);
}

// Who holds `key`, as KDE's settings name it: "KRunner", or "KWin (\"Walk Through Windows\")"
// where the action has a name of its own.
std::string holder_of(GDBusConnection* bus, int key) {
  std::string error;
  VariantPtr reply =
      call(bus, "getGlobalShortcutsByKey", g_variant_new("(i)", key), "(a(ssssssaiai))", error);
  if (!reply) return {};
  GVariantIter* infos = nullptr;
  g_variant_get(reply.get(), "(a(ssssssaiai))", &infos);
  std::string out;
  const char *unique, *friendly, *component, *component_friendly;
  if (g_variant_iter_next(infos, "(&s&s&s&s&s&s@ai@ai)", &unique, &friendly, &component,
                          &component_friendly, nullptr, nullptr, nullptr, nullptr)) {
    const std::string owner = *component_friendly ? component_friendly : component;
    const std::string action = *friendly ? friendly : unique;
    out = action == owner ? owner : owner + " (\"" + action + "\")";
  }
  g_variant_iter_free(infos);
  return out;
}

}  // namespace

struct KdeGlobalAccel::Action {
  KdeGlobalAccel* owner;
  std::string name;
  std::string description;
  std::function<void(ShortcutState)> handler;
  guint subscription = 0;
};

bool kglobalaccel_reachable(GDBusConnection* bus) {
  if (!bus) return false;
  for (const char* method : {"NameHasOwner", "ListActivatableNames"}) {
    const bool owner = std::strcmp(method, "NameHasOwner") == 0;
    VariantPtr reply(g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
        owner ? g_variant_new("(s)", kService) : nullptr, owner ? G_VARIANT_TYPE("(b)") : nullptr,
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr));
    if (!reply) continue;
    if (owner) {
      gboolean has = FALSE;
      g_variant_get(reply.get(), "(b)", &has);
      if (has) return true;
      continue;
    }
    GVariantIter* names = nullptr;
    g_variant_get(reply.get(), "(as)", &names);
    const char* name;
    bool found = false;
    while (!found && g_variant_iter_next(names, "&s", &name))
      found = std::strcmp(name, kService) == 0;
    g_variant_iter_free(names);
    if (found) return true;
  }
  return false;
}

KdeGlobalAccel::KdeGlobalAccel(GDBusConnection* bus, std::string component,
                               std::string friendly_name)
    : bus_(G_DBUS_CONNECTION(g_object_ref(bus))),
      component_(std::move(component)),
      friendly_name_(std::move(friendly_name)) {}

KdeGlobalAccel::~KdeGlobalAccel() {
  for (const auto& action : actions_) {
    g_dbus_connection_signal_unsubscribe(bus_, action->subscription);
    // Not present any more: the key is the program's again at its next start, and the service
    // does not count on a program that has ended.
    std::string error;
    call(bus_, "setInactive",
         g_variant_new("(@as)",
                       action_id(component_, action->name, friendly_name_, action->description)),
         nullptr, error);
  }
  g_object_unref(bus_);
}

std::expected<KdeGlobalAccel::Added, std::string> KdeGlobalAccel::add(
    const std::string& accelerator, const std::string& description,
    std::function<void(ShortcutState)> handler) {
  const int key = qt_key_code(accelerator);
  if (key == 0) return std::unexpected("KDE's shortcut service has no key for " + accelerator);
  // The action keeps the name it had from the first release on: KDE keeps the user's key under
  // it. The list shows what it does, under the program's name.
  const std::string name = accelerator;
  const std::string what = description.empty() ? friendly_name_ : description;
  auto id = [&] { return action_id(component_, name, friendly_name_, what); };
  auto keys = [&] {
    int one[] = {key};
    return g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, one, 1, sizeof(int));
  };
  std::string error;
  if (!call(bus_, "doRegister", g_variant_new("(@as)", id()), nullptr, error))
    return std::unexpected("KDE's shortcut service did not answer: " + error);
  if (!call(bus_, "setShortcut", g_variant_new("(@as@aiu)", id(), keys(), kIsDefault), "(ai)",
            error))
    return std::unexpected("KDE's shortcut service did not answer: " + error);
  VariantPtr set(call(bus_, "setShortcut", g_variant_new("(@as@aiu)", id(), keys(), kSetPresent),
                      "(ai)", error));
  if (!set) return std::unexpected("KDE's shortcut service did not answer: " + error);
  VariantPtr given(g_variant_get_child_value(set.get(), 0));
  gsize count = 0;
  const auto* got = static_cast<const gint32*>(g_variant_get_fixed_array(given.get(), &count, 4));
  Added added;
  for (gsize i = 0; i < count && added.key.empty(); ++i)
    if (got[i] != 0) added.key = qt_key_text(got[i]);
  if (count == 0 || std::all_of(got, got + count, [](gint32 k) { return k == 0; })) {
    // Listed all the same, so that the user can give it a key; until then it has none.
    const std::string where =
        "give \"" + what + "\" a key in System Settings (Shortcuts, " + friendly_name_ + ")";
    const std::string holder = holder_of(bus_, key);
    added.no_key = holder.empty() ? "KDE's shortcuts keep no key for it; " + where
                                  : "KDE's shortcuts give it to " + holder + "; " + where;
  }
  VariantPtr path(
      call(bus_, "getComponent", g_variant_new("(s)", component_.c_str()), "(o)", error));
  if (!path) return std::unexpected("KDE's shortcut service did not answer: " + error);
  const char* component_path = nullptr;
  g_variant_get(path.get(), "(&o)", &component_path);
  auto action = std::make_unique<Action>(Action{this, name, what, std::move(handler)});
  action->subscription = g_dbus_connection_signal_subscribe(
      bus_, kService, "org.kde.kglobalaccel.Component", nullptr, component_path, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, &KdeGlobalAccel::on_signal, action.get(), nullptr);
  actions_.push_back(std::move(action));
  return added;
}

void KdeGlobalAccel::on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* signal, GVariant* args, gpointer data) {
  auto* action = static_cast<Action*>(data);
  const bool pressed = std::strcmp(signal, "globalShortcutPressed") == 0;
  if (!pressed && std::strcmp(signal, "globalShortcutReleased") != 0) return;
  if (!g_variant_is_of_type(args, G_VARIANT_TYPE("(ssx)"))) return;
  const char *component, *name;
  gint64 timestamp = 0;
  g_variant_get(args, "(&s&sx)", &component, &name, &timestamp);
  if (action->owner->component_ != component || action->name != name) return;
  // The service's time is its own clock, not the X server's: the focus is asked with the X
  // server's time now, as for any action the loop answers.
  action->handler(pressed ? ShortcutState::kPressed : ShortcutState::kReleased);
}

}  // namespace host::gtk
