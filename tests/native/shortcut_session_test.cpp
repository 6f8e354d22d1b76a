// Which way the GTK backend takes a global key on which desktop, and what GNOME's own settings
// hold (read from the schemas installed here, with GNOME's defaults).
#include "host/backend/gtk/shortcut_session.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "host/backend/gtk/gnome_bindings.h"
#include "host/backend/gtk/window_manager_keys.h"

namespace {

using host::gtk::ShortcutRoute;

// Desktop names form a colon-separated list matched as whole names and without regard to case, so
// gnome counts and GNOMEY does not. The session is Wayland when its type says so or when a
// non-empty Wayland display name is given.
TEST(ShortcutSession, DesktopAndSessionFromTheEnvironment) {
  struct Case {
    const char *desktop, *type, *wayland;
    bool kde, gnome, is_wayland;
  } cases[] = {
      {"KDE", "wayland", "wayland-0", true, false, true},
      {"KDE", "x11", nullptr, true, false, false},
      {"GNOME", "wayland", nullptr, false, true, true},
      {"ubuntu:GNOME", "x11", nullptr, false, true, false},
      {"GNOME-Classic:GNOME", nullptr, "", false, true, false},
      {"gnome", nullptr, "wayland-1", false, true, true},  // a Wayland display in reach
      {"XFCE", "x11", nullptr, false, false, false},
      {"KDEX:GNOMEY", "tty", nullptr, false, false, false},  // whole names only
      {nullptr, nullptr, nullptr, false, false, false},
  };
  for (const Case& c : cases) {
    auto s = host::gtk::shortcut_session(c.desktop, c.type, c.wayland);
    const std::string label = c.desktop ? c.desktop : "(none)";
    EXPECT_EQ(s.kde, c.kde) << label;
    EXPECT_EQ(s.gnome, c.gnome) << label;
    EXPECT_EQ(s.wayland, c.is_wayland) << label;
  }
}

// The cases show the route order. KDE with its kglobalaccel service takes that route even on X11.
// Otherwise a Wayland session with the portal takes the portal. Everything else grabs the key
// under X, GNOME on X11 with a portal among them.
TEST(ShortcutSession, RouteByDesktopAndService) {
  using host::gtk::shortcut_session;
  struct Case {
    const char *desktop, *type;
    bool kglobalaccel, portal;
    ShortcutRoute route;
  } cases[] = {
      {"KDE", "wayland", true, true, ShortcutRoute::kKGlobalAccel},  // KDE's own before its portal
      {"KDE", "x11", true, false, ShortcutRoute::kKGlobalAccel},     // Plasma on X11 too
      {"KDE", "wayland", false, true, ShortcutRoute::kPortal},       // its service gone
      {"KDE", "wayland", false, false, ShortcutRoute::kXGrab},
      {"GNOME", "wayland", false, true, ShortcutRoute::kPortal},  // newer GNOME
      {"GNOME", "wayland", false, false, ShortcutRoute::kXGrab},  // GNOME 43
      {"GNOME", "x11", false, true, ShortcutRoute::kXGrab},       // the grab sees every key there
      {"XFCE", "x11", true, false, ShortcutRoute::kXGrab},  // a KDE program's service is not Xfce's
      {"sway", "wayland", false, true, ShortcutRoute::kPortal},
  };
  // The Wayland display is nullptr here, so the session type alone decides Wayland.
  for (const Case& c : cases)
    EXPECT_EQ(host::gtk::shortcut_route(shortcut_session(c.desktop, c.type, nullptr),
                                        c.kglobalaccel, c.portal),
              c.route)
        << c.desktop << " " << c.type << " " << c.kglobalaccel << c.portal;
}

TEST(ShortcutSession, KeysAsKdeAndThePortalWriteThem) {
  // Text becomes KDE's integer key codes, with 0 for a key name that is not known.
  const std::pair<const char*, int> qt[] = {
      {"alt+space", 0x08000020}, {"ctrl+shift+k", 0x0600004b}, {"super+F12", 0x1100003b},
      {"alt+Enter", 0x09000004}, {"ctrl+,", 0x0400002c},       {"alt+nosuchkey", 0},
  };
  for (const auto& [text, code] : qt) EXPECT_EQ(host::gtk::qt_key_code(text), code) << text;
  // The keys a user gave the shortcut in KDE's settings, back in the host's words.
  const std::pair<int, const char*> back[] = {
      {0x08000020, "alt+space"},        {0x0c00004a, "ctrl+alt+j"}, {0x1300003b, "shift+super+f12"},
      {0x04000031, "ctrl+1"},           {0x0800002f, "alt+slash"},  {0x09000017, "alt+pagedown"},
      {0x0400005b, "ctrl+bracketleft"}, {0x010000ff, ""},           {0x080000e9, ""},
  };
  // Back from codes, the names come out lower case in the host's form, such as f12, and codes with
  // no name give empty text.
  for (const auto& [code, text] : back) EXPECT_EQ(host::gtk::qt_key_text(code), text) << code;
  // openbox_key rewrites GTK's bracketed modifiers into short letter prefixes and gives empty text
  // for a modifier it has no letter for.
  EXPECT_EQ(host::gtk::openbox_key("<Alt>space"), "A-space");
  EXPECT_EQ(host::gtk::openbox_key("<Control><Shift>k"), "C-S-k");
  EXPECT_EQ(host::gtk::openbox_key("<Hyper>k"), "");
  // portal_trigger writes modifiers in capitals, takes CmdOrCtrl as CTRL and super as LOGO, lowers
  // a single letter key and leaves F1 as it is.
  EXPECT_EQ(host::gtk::portal_trigger("alt+space"), "ALT+space");
  EXPECT_EQ(host::gtk::portal_trigger("CmdOrCtrl+Shift+K"), "CTRL+SHIFT+k");
  EXPECT_EQ(host::gtk::portal_trigger("super+F1"), "LOGO+F1");
}

// Mod1 counts as Alt and Primary as Control, and the key compares without case. An extra modifier,
// the word disabled, empty text or modifiers alone never match.
TEST(GnomeBindings, SameCombinationWhateverGnomeCallsTheModifier) {
  EXPECT_TRUE(host::gtk::same_combination("<Alt>space", "<Alt>space"));
  EXPECT_TRUE(host::gtk::same_combination("<Mod1>space", "<Alt>space"));
  EXPECT_TRUE(host::gtk::same_combination("<Primary><Alt>T", "<Control><Alt>t"));
  EXPECT_FALSE(host::gtk::same_combination("<Super>space", "<Alt>space"));
  EXPECT_FALSE(host::gtk::same_combination("<Shift><Alt>space", "<Alt>space"));
  EXPECT_FALSE(host::gtk::same_combination("disabled", "<Alt>space"));
  EXPECT_FALSE(host::gtk::same_combination("", "<Alt>space"));
  EXPECT_FALSE(host::gtk::same_combination("<Alt>", "<Alt>space"));
}

// GNOME's own schemas as this machine has them, with their defaults (a settings store in memory).
class GnomeDefaults : public ::testing::Test {
 protected:
  void SetUp() override {
    // The memory backend must be chosen before any GSettings object exists. It starts every key at
    // the schema default and keeps the tests' writes out of the user's own settings.
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.wm.keybindings", TRUE)
               : nullptr;
    // Without the schema installed the test is skipped rather than failed; the schema that is
    // found serves only as proof and is released at once.
    if (!schema)
      GTEST_SKIP() << "GNOME's key binding schemas (gsettings-desktop-schemas) are not installed";
    g_settings_schema_unref(schema);
  }
};

// With GNOME's defaults alt+space is the window menu's key, so the line names that setting and the
// gsettings command that empties it.
TEST_F(GnomeDefaults, AltSpaceIsTheWindowMenuAndTheLineSaysHowToFreeIt) {
  const std::string holder = host::gtk::gnome_binding_holder("<Alt>space");
  EXPECT_EQ(holder,
            "GNOME binds it to activate-window-menu (org.gnome.desktop.wm.keybindings); free it in "
            "GNOME's Settings (Keyboard, Keyboard Shortcuts) or with gsettings set "
            "org.gnome.desktop.wm.keybindings activate-window-menu \"[]\", and restart");
  // A combination GNOME leaves alone.
  EXPECT_EQ(host::gtk::gnome_binding_holder("<Control><Alt><Shift>F9"), "");
}

TEST_F(GnomeDefaults, TheUsersOwnShortcutsAndOtherKeysOfTheSameSetting) {
  GSettings* wm = g_settings_new("org.gnome.desktop.wm.keybindings");
  const char* menu[] = {"<Super>F10", "<Alt>space", nullptr};
  // The window menu gets two bindings, so freeing alt+space must leave the other one in the
  // suggested command.
  g_settings_set_strv(wm, "activate-window-menu", menu);
  // Freeing the key keeps the setting's other binding.
  EXPECT_NE(
      host::gtk::gnome_binding_holder("<Alt>space").find("activate-window-menu \"['<Super>F10']\""),
      std::string::npos);
  // The setting goes back to its default because the in-memory store is shared with the process's
  // later tests, which expect the default.
  g_settings_reset(wm, "activate-window-menu");
  g_object_unref(wm);

  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* custom = g_settings_schema_source_lookup(
      source, "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding", TRUE);
  // The custom shortcut schema ships apart from the window manager's schemas, so its absence skips
  // only the rest, after the window-menu part has run.
  if (!custom) GTEST_SKIP() << "gnome-settings-daemon's schemas are not installed";
  g_settings_schema_unref(custom);
  const char* path = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/";
  // The custom binding schema has no fixed path, so the entry is opened at its own path and then
  // listed in media-keys' custom-keybindings.
  GSettings* entry = g_settings_new_with_path(
      "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding", path);
  g_settings_set_string(entry, "name", "Terminal");
  // The binding is stored with Primary and asked for with Control, so the match crosses GNOME's
  // two names for the modifier.
  g_settings_set_string(entry, "binding", "<Primary><Alt><Shift>F9");
  GSettings* media = g_settings_new("org.gnome.settings-daemon.plugins.media-keys");
  const char* paths[] = {path, nullptr};
  g_settings_set_strv(media, "custom-keybindings", paths);
  EXPECT_EQ(host::gtk::gnome_binding_holder("<Control><Alt><Shift>F9"),
            std::string("GNOME binds it to the custom shortcut \"Terminal\" "
                        "(org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:") +
                path +
                "); change it in GNOME's Settings (Keyboard, Keyboard Shortcuts, Custom "
                "Shortcuts) and restart");
  g_settings_reset(media, "custom-keybindings");
  g_object_unref(media);
  g_object_unref(entry);
}

}  // namespace
