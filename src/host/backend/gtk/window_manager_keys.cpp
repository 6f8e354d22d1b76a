/*
 * Finds the running X11 window manager's name through the root window's check window. For the two
 * managers it recognises by name, it then looks for a binding of a key string, either over the
 * session bus or in a config file on disk. A found binding comes back as a sentence telling the
 * user where it is set and how to free it; empty means none was found or the lookup failed.
 */
#include "host/backend/gtk/window_manager_keys.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gio/gio.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string_view>
#include <vector>

#include "host/backend/gtk/gnome_bindings.h"
#include "host/backend/gtk/gobject_ptr.h"
#include "host/backend/gtk/shortcut_session.h"

namespace host::gtk {
namespace {

struct XFreeDeleter {
  void operator()(unsigned char* p) const { XFree(p); }
};

// One property of `window`, of `type`, as its bytes; empty when it is not set.
std::string x_property(Display* display, Window window, const char* name, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* raw = nullptr;
  // Asks for at most 1024 32-bit units; a missing property, one of another type, or a failed
  // request all give an empty string.
  const int status = XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024,
                                        False, type, &actual, &format, &items, &after, &raw);
  std::unique_ptr<unsigned char, XFreeDeleter> data(raw);
  if (status != Success || actual != type || !data || items == 0) return {};
  // Xlib hands 32-bit items over as longs.
  const std::size_t size = format == 32 ? sizeof(long) : std::size_t(format / 8);
  // So a one-item window property comes back as sizeof(long) bytes, which window_manager_name
  // copies into a Window.
  return std::string(reinterpret_cast<const char*>(data.get()), items * size);
}

// Ignores every X error while installed, so a BadWindow from a check window that has vanished does
// not end the process.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// xfwm4 keeps its bindings in xfconf, channel xfce4-keyboard-shortcuts, as
// "/xfwm4/custom/<Alt>space" = "popup_menu_key".
std::string xfwm4_binding(const std::string& keystring) {
  constexpr const char* kChannel = "xfce4-keyboard-shortcuts";
  constexpr std::string_view kBase = "/xfwm4/custom/";
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return {};
  // Asks for every property under the base path, without its trailing slash, with a 3 second
  // timeout; no bus or no reply gives an empty answer.
  VariantPtr reply(g_dbus_connection_call_sync(
      bus.get(), "org.xfce.Xfconf", "/org/xfce/Xfconf", "org.xfce.Xfconf", "GetAllProperties",
      g_variant_new("(ss)", kChannel, std::string(kBase.substr(0, kBase.size() - 1)).c_str()),
      G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr));
  if (!reply) return {};
  GVariantIter* properties = nullptr;
  g_variant_get(reply.get(), "(a{sv})", &properties);
  const char* property;
  GVariant* value;
  std::string out;
  // Stops at the first string-valued property under the base path whose tail matches the key
  // string by same_combination.
  while (out.empty() && g_variant_iter_next(properties, "{&sv}", &property, &value)) {
    const std::string_view path(property);
    if (path.starts_with(kBase) && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) &&
        same_combination(std::string(path.substr(kBase.size())).c_str(), keystring)) {
      out = std::string("Xfwm4, the window manager, binds it to ") +
            g_variant_get_string(value, nullptr) + " (xfconf " + kChannel +
            "); free it in Xfce's Settings (Window Manager, Keyboard) or with xfconf-query -c " +
            kChannel + " -p \"" + property + "\" -r, and restart";
    }
    g_variant_unref(value);
  }
  g_variant_iter_free(properties);
  return out;
}

// The rc.xml that openbox reads: the user's, else the first of the system's.
std::filesystem::path openbox_rc() {
  std::vector<std::filesystem::path> places{std::filesystem::path(g_get_user_config_dir())};
  // The user's config dir comes first, then the system dirs in their listed order; the first
  // regular rc.xml wins, and a filesystem error counts as absent.
  for (const gchar* const* dir = g_get_system_config_dirs(); *dir; ++dir) places.emplace_back(*dir);
  for (const auto& place : places) {
    std::error_code error;
    const std::filesystem::path rc = place / "openbox" / "rc.xml";
    if (std::filesystem::is_regular_file(rc, error)) return rc;
  }
  return {};
}

std::string openbox_binding(const std::string& keystring) {
  const std::string key = openbox_key(keystring);
  const std::filesystem::path rc = openbox_rc();
  if (key.empty() || rc.empty()) return {};
  std::ifstream in(rc);
  std::stringstream text;
  text << in.rdbuf();
  const std::string attribute = "key=\"" + key + "\"";
  // A plain text search for the attribute with the exact converted key, without parsing the XML.
  if (text.str().find(attribute) == std::string::npos) return {};
  // The file counts as the user's own when it sits two levels under the user config dir; otherwise
  // the advice also says to copy it there first.
  const bool own = rc.parent_path().parent_path() == std::filesystem::path(g_get_user_config_dir());
  return "Openbox, the window manager, binds it in " + rc.string() + " (<keybind " + attribute +
         ">); " + (own ? "" : "copy that file to ~/.config/openbox/rc.xml, ") +
         "remove that keybind there, run openbox --reconfigure, and restart";
}

}  // namespace

std::string window_manager_name() {
  GdkDisplay* gdk = gdk_display_get_default();
  if (!gdk || !GDK_IS_X11_DISPLAY(gdk)) return {};
  Display* display = GDK_DISPLAY_XDISPLAY(gdk);
  // The check window is another client's, and may be gone by now.
  auto* previous = XSetErrorHandler(&ignore_x_error);
  std::string name;
  const std::string check =
      x_property(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
  if (check.size() >= sizeof(Window)) {
    Window wm = 0;
    std::memcpy(&wm, check.data(), sizeof(Window));
    name = x_property(display, wm, "_NET_WM_NAME", XInternAtom(display, "UTF8_STRING", False));
  }
  // XSync makes any error from these requests reach the ignoring handler before the previous
  // handler is restored.
  XSync(display, False);
  XSetErrorHandler(previous);
  return name;
}

std::string window_manager_binding(const std::string& name, const std::string& keystring) {
  if (name == "Xfwm4") return xfwm4_binding(keystring);
  if (name == "Openbox") return openbox_binding(keystring);
  return {};
}

std::string openbox_key(const std::string& keystring) {
  const auto [modifiers, rest] = rename_modifiers(keystring, {"C-", "A-", "S-", "W-"});
  // If nothing is left after the modifiers, or what is left still starts with '<', there is no
  // rc.xml form and the result is empty.
  if (rest.empty() || rest.starts_with('<')) return {};
  return modifiers + std::string(rest);
}

}  // namespace host::gtk
