/*
 * Chooses how a global key is registered and converts accelerators into the forms each route
 * takes. shortcut_session reduces the environment strings to flags, and shortcut_route combines
 * those with the two reachability checks. qt_key_code and qt_key_text translate between the host's
 * shortcut text and Qt key codes for KDE's service, while portal_trigger uses rename_modifiers to
 * write the portal's trigger. A conversion that keybinder_accelerator rejects yields 0 or an empty
 * string.
 */
#include "host/backend/gtk/shortcut_session.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

#include "host/backend/gtk/gtk_shortcut.h"

namespace host::gtk {
namespace {

// Matches a whole colon-separated element, ignoring case. Example: "ubuntu:GNOME" fails on
// "ubuntu" and then matches "GNOME"; "GNOME-Classic" alone never matches, because its length
// differs.
bool names_desktop(const char* current_desktop, std::string_view wanted) {
  if (!current_desktop) return false;
  std::string_view list(current_desktop);
  while (!list.empty()) {
    const size_t colon = list.find(':');
    std::string_view name = list.substr(0, colon);
    if (name.size() == wanted.size() &&
        std::equal(name.begin(), name.end(), wanted.begin(),
                   [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
      return true;
    // When there is no colon left, substr has already taken the rest as the last element.
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  return false;
}

}  // namespace

ShortcutSession shortcut_session(const char* current_desktop, const char* session_type,
                                 const char* wayland_display) {
  ShortcutSession s;
  s.kde = names_desktop(current_desktop, "KDE");
  s.gnome = names_desktop(current_desktop, "GNOME");
  // An empty WAYLAND_DISPLAY does not count.
  s.wayland = (session_type && std::strcmp(session_type, "wayland") == 0) ||
              (wayland_display && *wayland_display);
  return s;
}

ShortcutRoute shortcut_route(const ShortcutSession& session, bool kglobalaccel_reachable,
                             bool portal_offered) {
  // KDE comes first even on an X session, whenever its service answers.
  if (session.kde && kglobalaccel_reachable) return ShortcutRoute::kKGlobalAccel;
  // On an X session the grab sees every key already, and asking the portal there could only bring
  // a dialog where none is needed.
  if (session.wayland && portal_offered) return ShortcutRoute::kPortal;
  return ShortcutRoute::kXGrab;
}

// Example: "alt+space" parses to keyval 0x20, giving key 0x20; the Alt bit 0x08000000 then makes
// 0x08000020.
int qt_key_code(std::string_view accelerator) {
  auto keystring = keybinder_accelerator(accelerator);
  if (!keystring) return 0;
  guint keyval = 0;
  GdkModifierType mods{};
  gtk_accelerator_parse(keystring->c_str(), &keyval, &mods);
  if (keyval == 0) return 0;
  int key = 0;
  static const std::pair<guint, int> kNamed[] = {
      {GDK_KEY_Escape, 0x01000000}, {GDK_KEY_Tab, 0x01000001},     {GDK_KEY_BackSpace, 0x01000003},
      {GDK_KEY_Return, 0x01000004}, {GDK_KEY_Insert, 0x01000006},  {GDK_KEY_Delete, 0x01000007},
      {GDK_KEY_Print, 0x01000009},  {GDK_KEY_Home, 0x01000010},    {GDK_KEY_End, 0x01000011},
      {GDK_KEY_Left, 0x01000012},   {GDK_KEY_Up, 0x01000013},      {GDK_KEY_Right, 0x01000014},
      {GDK_KEY_Down, 0x01000015},   {GDK_KEY_Page_Up, 0x01000016}, {GDK_KEY_Page_Down, 0x01000017}};
  for (const auto& [gdk, qt] : kNamed)
    if (keyval == gdk) key = qt;
  // F1 gives 0x01000030 and F12 gives 0x0100003B.
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24) key = 0x01000030 + int(keyval - GDK_KEY_F1);
  // Printable ASCII: Qt's code is the character, letters upper case.
  if (keyval >= 0x20 && keyval <= 0x7e) key = std::toupper(int(keyval));
  if (key == 0) return 0;
  if (mods & GDK_SHIFT_MASK) key |= 0x02000000;
  if (mods & GDK_CONTROL_MASK) key |= 0x04000000;
  if (mods & GDK_MOD1_MASK) key |= 0x08000000;
  // Super and Meta both map to the same Qt bit.
  if (mods & (GDK_SUPER_MASK | GDK_META_MASK)) key |= 0x10000000;
  return key;
}

std::string qt_key_text(int code) {
  static const std::pair<int, std::string_view> kNamed[] = {
      {0x01000000, "escape"},   {0x01000001, "tab"},   {0x01000003, "backspace"},
      {0x01000004, "return"},   {0x01000005, "enter"}, {0x01000006, "insert"},
      {0x01000007, "delete"},   {0x01000009, "print"}, {0x01000010, "home"},
      {0x01000011, "end"},      {0x01000012, "left"},  {0x01000013, "up"},
      {0x01000014, "right"},    {0x01000015, "down"},  {0x01000016, "pageup"},
      {0x01000017, "pagedown"}, {' ', "space"},        {'-', "minus"},
      {'=', "equal"},           {',', "comma"},        {'.', "period"},
      {'/', "slash"},           {'\\', "backslash"},   {';', "semicolon"},
      {'\'', "quote"},          {'`', "backquote"},    {'[', "bracketleft"},
      {']', "bracketright"}};
  // Masking removes the modifier bits. Example: 0x0C00004A leaves 'J' and gives "ctrl+alt+j".
  const int key = code & 0x01ffffff;
  std::string name;
  for (const auto& [qt, text] : kNamed)
    if (key == qt) name = text;
  if (key >= 0x01000030 && key < 0x01000030 + 24) name = "f" + std::to_string(key - 0x01000030 + 1);
  // The < 0x80 check keeps isalnum's argument in range; punctuation gets its name from the table
  // instead.
  if (key < 0x80 && std::isalnum(key)) name = std::string(1, char(std::tolower(key)));
  if (name.empty()) return {};
  std::string out;
  if (code & 0x04000000) out += "ctrl+";
  if (code & 0x08000000) out += "alt+";
  if (code & 0x02000000) out += "shift+";
  if (code & 0x10000000) out += "super+";
  return out + name;
}

// Passes repeat until one matches nothing, so modifiers come out in the string's order:
// "<Shift><Control>a" gives "SHIFT+CTRL+" with rest "a". rest points into keystring, so keystring
// must outlive it.
RenamedModifiers rename_modifiers(std::string_view keystring, const std::string_view (&names)[4]) {
  static constexpr std::string_view kGtk[] = {"<Control>", "<Alt>", "<Shift>", "<Super>"};
  RenamedModifiers out{{}, keystring};
  for (bool found = true; found;) {
    found = false;
    for (size_t i = 0; i < std::size(kGtk); ++i) {
      if (out.rest.starts_with(kGtk[i])) {
        out.modifiers += names[i];
        out.rest.remove_prefix(kGtk[i].size());
        found = true;
      }
    }
  }
  return out;
}

std::string portal_trigger(std::string_view accelerator) {
  auto keystring = keybinder_accelerator(accelerator);
  if (!keystring) return {};
  // rest points into *keystring, which lives until the function returns.
  const auto [modifiers, rest] = rename_modifiers(*keystring, {"CTRL+", "ALT+", "SHIFT+", "LOGO+"});
  return modifiers + std::string(rest);
}

}  // namespace host::gtk
