/*
 * Finds which GNOME setting already binds a key combination and words a message telling the user
 * how to free it. gnome_binding_holder tries five fixed schemas in order, each scanned by
 * holder_in_schema over its string-list keys, then falls back to the user's custom shortcuts; the
 * first match wins. Every comparison goes through same_combination, which reduces both texts with
 * parse_binding to a modifier mask and a lowercase keyval, so "<Mod1>space" matches "<Alt>space".
 * A schema that is not installed gives an empty answer, not an error.
 */
#include "host/backend/gtk/gnome_bindings.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "host/backend/gtk/gobject_ptr.h"

namespace host::gtk {
namespace {

// Each modifier is its own bit, so a binding's modifiers are their OR; several names share a bit,
// so "<Ctrl>x", "<Primary>x" and "<Control>x" all give mask 2.
enum Modifier : unsigned { kShift = 1, kControl = 2, kAlt = 4, kSuper = 8, kHyper = 16 };

// "<Primary><Alt>t" → its modifiers and key, as GNOME reads a binding. Read here rather than by
// gtk_accelerator_parse, which needs the display's key map for "<Primary>".
std::optional<std::pair<unsigned, guint>> parse_binding(std::string_view text) {
  static const std::pair<std::string_view, unsigned> kNames[] = {
      {"shift", kShift},     {"control", kControl}, {"ctrl", kControl}, {"ctl", kControl},
      {"primary", kControl}, {"alt", kAlt},         {"mod1", kAlt},     {"super", kSuper},
      {"mod4", kSuper},      {"meta", kSuper},      {"hyper", kHyper}};
  unsigned mods = 0;
  // Each "<name>" prefix is consumed in turn and compared case-insensitively: "<Primary><Alt>t"
  // gives mods 2|4 = 6 and leaves "t". An unclosed "<" or an unknown name rejects the whole
  // binding, so it can never match.
  while (text.starts_with('<')) {
    const size_t close = text.find('>');
    if (close == std::string_view::npos) return std::nullopt;
    std::string name(text.substr(1, close - 1));
    for (char& c : name) c = static_cast<char>(g_ascii_tolower(c));
    bool known = false;
    for (const auto& [n, bit] : kNames) {
      if (n == name) {
        mods |= bit;
        known = true;
      }
    }
    if (!known) return std::nullopt;
    text.remove_prefix(close + 1);
  }
  // A binding of modifiers alone, such as "<Alt>", has no key and is rejected.
  if (text.empty()) return std::nullopt;
  const guint key = gdk_keyval_from_name(std::string(text).c_str());
  if (key == GDK_KEY_VoidSymbol || key == 0) return std::nullopt;
  // The keyval is lowered so "<Shift>T" and "<Shift>t" compare equal; Shift stays in the mask.
  return std::pair{mods, gdk_keyval_to_lower(key)};
}

struct SchemaUnref {
  void operator()(GSettingsSchema* s) const { g_settings_schema_unref(s); }
};
using SchemaPtr = std::unique_ptr<GSettingsSchema, SchemaUnref>;

struct StrvDeleter {
  void operator()(char** v) const { g_strfreev(v); }
};
using StrvPtr = std::unique_ptr<char*, StrvDeleter>;

SchemaPtr lookup_schema(const char* id) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return nullptr;
  // The lookup is recursive into parent sources; it returns null when the schema is not installed,
  // which callers treat as no holder.
  return SchemaPtr(g_settings_schema_source_lookup(source, id, TRUE));
}

std::string quoted_list(const std::vector<std::string>& values) {
  std::string out = "[";
  // {"<Alt>F4", "<Alt>space"} becomes "['<Alt>F4', '<Alt>space']", the text form of a string list
  // that gsettings set takes.
  for (size_t i = 0; i < values.size(); ++i) out += (i ? ", '" : "'") + values[i] + "'";
  return out + "]";
}

// A key of a list of bindings that holds the combination: which, and the list without it.
std::string holder_in_schema(const char* id, const std::string& keystring) {
  SchemaPtr schema = lookup_schema(id);
  if (!schema) return {};
  GObjectPtr<GSettings> settings(g_settings_new_full(schema.get(), nullptr, nullptr));
  StrvPtr keys(g_settings_schema_list_keys(schema.get()));
  for (char** key = keys.get(); *key; ++key) {
    GSettingsSchemaKey* schema_key = g_settings_schema_get_key(schema.get(), *key);
    // Only string-list keys hold bindings; keys of any other type are skipped.
    const bool is_list = g_variant_type_equal(g_settings_schema_key_get_value_type(schema_key),
                                              G_VARIANT_TYPE_STRING_ARRAY);
    g_settings_schema_key_unref(schema_key);
    if (!is_list) continue;
    StrvPtr bindings(g_settings_get_strv(settings.get(), *key));
    std::vector<std::string> rest;
    bool held = false;
    // Every entry equal to the combination is left out of rest, so the suggested list drops all of
    // them, not just the first.
    for (char** b = bindings.get(); *b; ++b) {
      if (same_combination(*b, keystring)) {
        held = true;
      } else {
        rest.emplace_back(*b);
      }
    }
    // The first key that holds the combination ends the search; later keys and schemas are not
    // read.
    if (held)
      return std::string("GNOME binds it to ") + *key + " (" + id +
             "); free it in GNOME's Settings (Keyboard, Keyboard Shortcuts) or with gsettings "
             "set " +
             id + " " + *key + " \"" + quoted_list(rest) + "\", and restart";
  }
  return {};
}

// The user's own shortcuts: each a settings path of its own, with a name and one binding.
std::string holder_in_custom_shortcuts(const std::string& keystring) {
  constexpr const char* kList = "org.gnome.settings-daemon.plugins.media-keys";
  constexpr const char* kEntry = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
  SchemaPtr list_schema = lookup_schema(kList);
  SchemaPtr entry_schema = lookup_schema(kEntry);
  if (!list_schema || !entry_schema ||
      !g_settings_schema_has_key(list_schema.get(), "custom-keybindings"))
    return {};
  GObjectPtr<GSettings> list(g_settings_new_full(list_schema.get(), nullptr, nullptr));
  StrvPtr paths(g_settings_get_strv(list.get(), "custom-keybindings"));
  for (char** p = paths.get(); *p; ++p) {
    // A settings path: from "/" to "/", no empty part.
    if (!g_str_has_prefix(*p, "/") || !g_str_has_suffix(*p, "/") || std::strstr(*p, "//")) continue;
    // The entry schema is relocatable, so each custom shortcut is opened at its own path.
    GObjectPtr<GSettings> entry(g_settings_new_full(entry_schema.get(), nullptr, *p));
    GCharPtr binding(g_settings_get_string(entry.get(), "binding"));
    if (!same_combination(binding.get(), keystring)) continue;
    GCharPtr name(g_settings_get_string(entry.get(), "name"));
    return std::string("GNOME binds it to the custom shortcut \"") + name.get() + "\" (" + kEntry +
           ":" + *p + "); change it in GNOME's Settings (Keyboard, Keyboard Shortcuts, Custom " +
           "Shortcuts) and restart";
  }
  return {};
}

}  // namespace

bool same_combination(const char* binding, const std::string& keystring) {
  // An unset binding (null or empty) never matches.
  if (!binding || !*binding) return false;
  auto a = parse_binding(binding);
  auto b = parse_binding(keystring);
  // Both texts must parse; two unparsable texts do not count as the same combination.
  return a && b && *a == *b;
}

std::string gnome_binding_holder(const std::string& keystring) {
  // Schemas are tried in this order and the first holder found is the one reported.
  for (const char* id : {"org.gnome.desktop.wm.keybindings", "org.gnome.shell.keybindings",
                         "org.gnome.mutter.keybindings", "org.gnome.mutter.wayland.keybindings",
                         "org.gnome.settings-daemon.plugins.media-keys"})
    if (std::string holder = holder_in_schema(id, keystring); !holder.empty()) return holder;
  return holder_in_custom_shortcuts(keystring);
}

}  // namespace host::gtk
