#include "host/backend/gtk/gtk_shortcut.h"

#include <X11/XKBlib.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <keybinder.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>

#include "host/backend/gtk/gnome_bindings.h"
#include "host/backend/gtk/gobject_ptr.h"
#include "host/backend/gtk/shortcut_session.h"
#include "host/backend/gtk/user_time.h"
#include "host/backend/gtk/window_manager_keys.h"

namespace host::gtk {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string modifier(const std::string& name) {
  static const std::map<std::string, std::string> kModifiers = {
      {"alt", "<Alt>"},         {"option", "<Alt>"},        {"ctrl", "<Control>"},
      {"control", "<Control>"}, {"cmdorctrl", "<Control>"}, {"commandorcontrol", "<Control>"},
      {"shift", "<Shift>"},     {"super", "<Super>"},       {"meta", "<Super>"},
      {"cmd", "<Super>"},       {"command", "<Super>"},     {"win", "<Super>"}};
  auto it = kModifiers.find(name);
  return it == kModifiers.end() ? std::string() : it->second;
}

std::expected<std::string, std::string> key_name(std::string_view key) {
  static const std::map<std::string, std::string> kNamed = {{"space", "space"},
                                                            {"enter", "Return"},
                                                            {"return", "Return"},
                                                            {"tab", "Tab"},
                                                            {"esc", "Escape"},
                                                            {"escape", "Escape"},
                                                            {"backspace", "BackSpace"},
                                                            {"delete", "Delete"},
                                                            {"del", "Delete"},
                                                            {"insert", "Insert"},
                                                            {"home", "Home"},
                                                            {"end", "End"},
                                                            {"pageup", "Page_Up"},
                                                            {"pagedown", "Page_Down"},
                                                            {"up", "Up"},
                                                            {"down", "Down"},
                                                            {"left", "Left"},
                                                            {"right", "Right"},
                                                            {"arrowup", "Up"},
                                                            {"arrowdown", "Down"},
                                                            {"arrowleft", "Left"},
                                                            {"arrowright", "Right"},
                                                            {"plus", "plus"},
                                                            {"minus", "minus"},
                                                            {",", "comma"},
                                                            {".", "period"},
                                                            {"-", "minus"},
                                                            {"=", "equal"},
                                                            {"/", "slash"},
                                                            {";", "semicolon"},
                                                            {"'", "apostrophe"},
                                                            {"[", "bracketleft"},
                                                            {"]", "bracketright"},
                                                            {"\\", "backslash"},
                                                            {"`", "grave"},
                                                            {"+", "plus"}};
  const std::string name = lower(key);
  if (auto it = kNamed.find(name); it != kNamed.end()) return it->second;
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) return name;
  if (name.size() >= 2 && name[0] == 'f' &&
      std::all_of(name.begin() + 1, name.end(), [](unsigned char c) { return std::isdigit(c); })) {
    const int n = std::stoi(name.substr(1));
    if (n >= 1 && n <= 24) return "F" + std::to_string(n);
  }
  // Anything else must be an X key name as it stands ("Print", "KP_Add").
  const std::string raw(key);
  if (gdk_keyval_from_name(raw.c_str()) != GDK_KEY_VoidSymbol) return raw;
  return std::unexpected("unknown key `" + raw + "`");
}

// keybinder reports a refused grab with a GLib warning of its own ("Binding '<Alt>space'
// failed!") before it returns FALSE; the refusal reaches the caller as an error, who says it once.
// Only that one message is held back, and only during the bind: anything else passes on.
void drop_refused_binding_warning(const gchar* domain, GLogLevelFlags level, const gchar* message,
                                  gpointer) {
  if (message && g_str_has_prefix(message, "Binding '") && g_str_has_suffix(message, "' failed!"))
    return;
  g_log_default_handler(domain, level, message, nullptr);
}

bool bind_quietly(const char* keystring, KeybinderHandler handler, void* data) {
  const guint filter =
      g_log_set_handler(nullptr, G_LOG_LEVEL_WARNING, &drop_refused_binding_warning, nullptr);
  const bool bound = keybinder_bind(keystring, handler, data);
  g_log_remove_handler(nullptr, filter);
  return bound;
}

}  // namespace

void Shortcuts::on_key(const char*, void* data) {
  auto* binding = static_cast<Binding*>(data);
  // A held combination reaches keybinder again with every autorepeat; one hold is one press.
  if (binding->owner->repeat_) return;
  const UserActionTime pressed_at(keybinder_get_current_event_time());
  binding->handler(ShortcutState::kPressed);
}

// A filter for every X event, so it sees a key event before keybinder's root-window filter does:
// it notes whether the press on the root window (where the grabs report) is an autorepeat.
GdkFilterReturn Shortcuts::watch_keys(GdkXEvent* native, GdkEvent*, gpointer data) {
  auto* self = static_cast<Shortcuts*>(data);
  auto* event = static_cast<XEvent*>(native);
  if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
  const XKeyEvent& key = event->xkey;
  if (key.window != key.root) return GDK_FILTER_CONTINUE;  // typing in the program's windows
  if (event->type == KeyPress) {
    auto [held, first] = self->held_.try_emplace(key.keycode, key.time);
    // Repeats follow one another within two seconds; a longer gap means the release was missed
    // (it should not be), and the key must not stay dead.
    self->repeat_ = !first && key.time - held->second < kRepeatGapMs;
    held->second = key.time;
    return GDK_FILTER_CONTINUE;
  }
  // Without detectable autorepeat each repeat is a release and a press with the same time.
  if (XEventsQueued(key.display, QueuedAfterReading) > 0) {
    XEvent next;
    XPeekEvent(key.display, &next);
    if (next.type == KeyPress && next.xkey.keycode == key.keycode && next.xkey.time == key.time)
      return GDK_FILTER_CONTINUE;
  }
  self->held_.erase(key.keycode);
  return GDK_FILTER_CONTINUE;
}

std::expected<std::string, std::string> keybinder_accelerator(std::string_view accelerator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= accelerator.size()) {
    size_t plus = accelerator.find('+', start);
    if (plus == std::string_view::npos) plus = accelerator.size();
    // "ctrl++": an empty part followed by the end is the plus key itself.
    if (plus == start && plus + 1 == accelerator.size()) {
      parts.emplace_back("+");
      break;
    }
    parts.emplace_back(accelerator.substr(start, plus - start));
    start = plus + 1;
  }
  std::string modifiers;
  std::string key;
  for (const std::string& part : parts) {
    std::string trimmed = part;
    std::erase_if(trimmed, [](unsigned char c) { return std::isspace(c); });
    if (trimmed.empty())
      return std::unexpected("invalid shortcut `" + std::string(accelerator) + "`");
    if (std::string m = modifier(lower(trimmed)); !m.empty()) {
      if (!key.empty())
        return std::unexpected("invalid shortcut `" + std::string(accelerator) +
                               "`: the key must come last");
      if (modifiers.find(m) == std::string::npos) modifiers += m;
      continue;
    }
    if (!key.empty())
      return std::unexpected("invalid shortcut `" + std::string(accelerator) +
                             "`: more than one key");
    auto name = key_name(trimmed);
    if (!name)
      return std::unexpected("invalid shortcut `" + std::string(accelerator) +
                             "`: " + name.error());
    key = *name;
  }
  if (key.empty())
    return std::unexpected("invalid shortcut `" + std::string(accelerator) + "`: no key");
  return modifiers + key;
}

Shortcuts::~Shortcuts() {
  for (const auto& b : bindings_) keybinder_unbind(b->keystring.c_str(), &on_key);
  if (watching_) gdk_window_remove_filter(nullptr, &Shortcuts::watch_keys, this);
}

void Shortcuts::set_program(std::string identifier, std::string name) {
  identifier_ = std::move(identifier);
  name_ = std::move(name);
}

void Shortcuts::release_services() {
  kde_.reset();
  portal_.reset();
}

std::string Shortcuts::limit(const std::string& accelerator) const {
  auto it = limits_.find(accelerator);
  return it == limits_.end() ? std::string() : it->second;
}

std::string Shortcuts::key(const std::string& accelerator) const {
  if (auto it = keys_.find(accelerator); it != keys_.end()) return it->second;
  auto keystring = keybinder_accelerator(accelerator);
  if (keystring && std::ranges::find(taken_, *keystring) != taken_.end()) return accelerator;
  return {};
}

std::expected<void, std::string> Shortcuts::add(const std::string& accelerator,
                                                const std::string& description,
                                                std::function<void(ShortcutState)> handler) {
  auto keystring = keybinder_accelerator(accelerator);
  if (!keystring) return std::unexpected(keystring.error());
  if (std::ranges::find(taken_, *keystring) != taken_.end())
    return std::unexpected("shortcut " + accelerator + " is already registered");
  const ShortcutSession session = shortcut_session(
      g_getenv("XDG_CURRENT_DESKTOP"), g_getenv("XDG_SESSION_TYPE"), g_getenv("WAYLAND_DISPLAY"));
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  const bool kde = session.kde && kglobalaccel_reachable(bus.get());
  const ShortcutRoute route =
      shortcut_route(session, kde, !kde && session.wayland && shortcut_portal_offered(bus.get()));
  const std::string name = name_.empty() ? identifier_ : name_;
  std::expected<void, std::string> taken;
  switch (route) {
    case ShortcutRoute::kKGlobalAccel:
      // Named by the program's identifier, not its menu entry: a component named after a desktop
      // file is one that KDE's service runs itself, and it would start the program again in
      // place of telling the running one.
      if (!kde_) kde_ = std::make_unique<KdeGlobalAccel>(bus.get(), identifier_, name);
      if (auto added = kde_->add(accelerator, description, std::move(handler)); !added) {
        taken = std::unexpected(added.error());
      } else {
        if (added->key != accelerator) keys_[accelerator] = added->key;
        if (!added->no_key.empty()) limits_[accelerator] = added->no_key;
      }
      break;
    case ShortcutRoute::kPortal:
      if (!portal_) portal_ = std::make_unique<ShortcutPortal>(bus.get());
      // The desktop may ask the user first: a refusal comes later, and is said then in the line a
      // refusal at start would have had.
      portal_->add(accelerator, name, std::move(handler), [accelerator](const std::string& why) {
        std::fprintf(stderr, "failed to register shortcut %s: %s\n", accelerator.c_str(),
                     why.c_str());
      });
      break;
    case ShortcutRoute::kXGrab:
      if (session.gnome) {
        if (std::string holder = gnome_binding_holder(*keystring); !holder.empty()) {
          if (session.wayland)
            holder += "; under Wayland it then works only while an X11 window has the focus";
          return std::unexpected(holder);
        }
      }
      taken = grab(accelerator, *keystring, std::move(handler));
      if (taken && session.wayland)
        limits_[accelerator] =
            "this Wayland desktop offers programs no shortcut of their own, so " + accelerator +
            " works only while an X11 window has the focus" +
            (session.gnome ? "; in GNOME's Settings (Keyboard, Custom Shortcuts) a key that starts "
                             "the program shows its window instead"
                           : "");
      break;
  }
  if (!taken) return taken;
  taken_.push_back(*keystring);
  return {};
}

std::expected<void, std::string> Shortcuts::grab(const std::string& accelerator,
                                                 const std::string& keystring,
                                                 std::function<void(ShortcutState)> handler) {
  static const bool initialised = [] {
    keybinder_init();
    return true;
  }();
  (void)initialised;
  if (!watching_) {
    if (GdkDisplay* display = gdk_display_get_default(); display && GDK_IS_X11_DISPLAY(display)) {
      // A held key then repeats as presses alone, and its one release comes at the end.
      Bool detectable = False;
      XkbSetDetectableAutoRepeat(GDK_DISPLAY_XDISPLAY(display), True, &detectable);
      gdk_window_add_filter(nullptr, &Shortcuts::watch_keys, this);
      watching_ = true;
    }
  }
  auto binding =
      std::make_unique<Binding>(Binding{this, accelerator, keystring, std::move(handler)});
  if (!bind_quietly(binding->keystring.c_str(), &on_key, binding.get())) {
    // The window managers that hold it themselves say so; any other holder stays unknown.
    if (std::string holder = window_manager_binding(window_manager_name(), keystring);
        !holder.empty())
      return std::unexpected(holder);
    return std::unexpected("the X server refused the key grab (another program may hold " +
                           accelerator + ")");
  }
  // The grab is an X request: make it reach the server before the caller counts on it.
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_sync(display);
  bindings_.push_back(std::move(binding));
  return {};
}

}  // namespace host::gtk
