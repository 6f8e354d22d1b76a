#pragma once
// Which desktop the program runs on, as far as a global shortcut cares, and which way to take a
// key there. A grab on the X server (keybinder) sees every key on an X session; on a Wayland
// session the X server is XWayland, which sees keys only while one of its own windows has the
// focus, so a desktop's own shortcut service is the better way wherever there is one. Pure: the
// callers read the environment and the bus.
#include <string>
#include <string_view>

namespace host::gtk {

struct ShortcutSession {
  bool kde = false;      // XDG_CURRENT_DESKTOP names KDE (Plasma)
  bool gnome = false;    // it names GNOME ("GNOME", "ubuntu:GNOME", "GNOME-Classic:GNOME")
  bool wayland = false;  // a Wayland session: XDG_SESSION_TYPE, or a Wayland display in reach
};

// From XDG_CURRENT_DESKTOP, XDG_SESSION_TYPE and WAYLAND_DISPLAY (each may be null).
ShortcutSession shortcut_session(const char* current_desktop, const char* session_type,
                                 const char* wayland_display);

enum class ShortcutRoute {
  kKGlobalAccel,  // KDE's shortcut service, org.kde.KGlobalAccel
  kPortal,        // the desktop portal's org.freedesktop.portal.GlobalShortcuts
  kXGrab,         // an X key grab (keybinder)
};

// KDE's own service where the session is KDE's and it answers; else, on Wayland, the portal
// where the session offers its GlobalShortcuts interface; else the X grab.
ShortcutRoute shortcut_route(const ShortcutSession& session, bool kglobalaccel_reachable,
                             bool portal_offered);

// "alt+space" as KDE's service keys it: one Qt key code, modifiers or-ed in; 0 when the key has
// no Qt code here.
int qt_key_code(std::string_view accelerator);

// A Qt key code as the host writes a shortcut ("ctrl+alt+j", modifiers in the order
// ctrl, alt, shift, super); empty for a key that has no name here.
std::string qt_key_text(int code);

// "alt+space" as the portal's preferred trigger: "ALT+space".
std::string portal_trigger(std::string_view accelerator);

// A GTK key string's leading modifiers in another program's names (`names`: Control, Alt, Shift
// and Super, in that order), and what follows them. Any thread.
struct RenamedModifiers {
  std::string modifiers;
  std::string_view rest;
};
RenamedModifiers rename_modifiers(std::string_view keystring, const std::string_view (&names)[4]);

}  // namespace host::gtk
