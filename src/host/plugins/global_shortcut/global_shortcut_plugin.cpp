/*
 * Parses shortcut text into a Shortcut, normalises it and registers it with the backend. Each
 * handler is kept in a table keyed by a counter id. The backend's callback looks up its id under
 * the mutex and calls the stored handler, so a handler runs only once its table entry exists.
 * limit and key parse the text again and ask the backend about the normalised form.
 */
#include "host/plugins/global_shortcut/global_shortcut_plugin.h"

#include <algorithm>
#include <cctype>

namespace host {
namespace {

// Lowercases byte by byte; the unsigned char cast keeps std::tolower defined for bytes above 127.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool known_key(const std::string& k) {
  // A single letter or digit is a key.
  if (k.size() == 1 && std::isalnum(static_cast<unsigned char>(k[0]))) return true;
  // The round trip through to_string accepts only "f1" to "f24". "f01" gives n=1, but "1" differs
  // from "01"; "f0" and "f25" fall outside the range.
  if (k.size() >= 2 && k.size() <= 3 && k[0] == 'f') {
    const int n = std::atoi(k.c_str() + 1);
    if (n >= 1 && n <= 24 && std::to_string(n) == k.substr(1)) return true;
  }
  static constexpr std::string_view kNamed[] = {
      "space",     "enter",     "return", "tab",       "escape",      "backspace",   "delete",
      "insert",    "home",      "end",    "pageup",    "pagedown",    "up",          "down",
      "left",      "right",     "minus",  "equal",     "comma",       "period",      "slash",
      "backslash", "semicolon", "quote",  "backquote", "bracketleft", "bracketright"};
  return std::find(std::begin(kNamed), std::end(kNamed), k) != std::end(kNamed);
}

}  // namespace

std::string Shortcut::text() const {
  std::string out;
  // Modifiers always come out in the order ctrl, alt, shift, super, so "Shift+Alt+K" parses to
  // "alt+shift+k".
  if (ctrl) out += "ctrl+";
  if (alt) out += "alt+";
  if (shift) out += "shift+";
  if (super) out += "super+";
  return out + key;
}

std::expected<Shortcut, std::string> parse_shortcut(std::string_view text) {
  Shortcut s;
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    // The text is split at every '+'. "ctrl++" gives the parts "ctrl", "" and "", and the empty
    // middle part fails as an unknown modifier. Empty text gives one empty part, which fails as an
    // unknown key.
    size_t plus = text.find('+', start);
    parts.push_back(
        lower(text.substr(start, plus == std::string_view::npos ? plus : plus - start)));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  // Every part but the last is a modifier. A modifier repeated only sets its flag again.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string& m = parts[i];
    if (m == "alt" || m == "option") {
      s.alt = true;
    } else if (m == "ctrl" || m == "control" || m == "cmdorctrl" || m == "commandorcontrol") {
      s.ctrl = true;
    } else if (m == "shift") {
      s.shift = true;
    } else if (m == "super" || m == "cmd" || m == "command" || m == "meta") {
      s.super = true;
    } else {
      return std::unexpected("couldn't parse shortcut \"" + std::string(text) +
                             "\": unknown modifier \"" + m + "\"");
    }
  }
  // The split always yields at least one part, so back() is valid.
  s.key = parts.back();
  if (!known_key(s.key))
    return std::unexpected("couldn't parse shortcut \"" + std::string(text) + "\": unknown key \"" +
                           s.key + "\"");
  return s;
}

std::expected<void, std::string> GlobalShortcutPlugin::register_shortcut(
    AppHandle& app, std::string_view text, Handler handler, const std::string& description) {
  auto shortcut = parse_shortcut(text);
  if (!shortcut) return std::unexpected(shortcut.error());
  uint32_t id;
  {
    std::lock_guard lock(mutex_);
    // The id is taken before the backend registers the shortcut; a failed registration leaves that
    // id unused.
    id = next_id_++;
  }
  // The callback keeps its own copy of the handle, because `app` is only a reference held for this
  // call.
  AppHandle copy = app;
  // Registration runs on the main thread, and this waits for its result, which is why the lambda
  // may capture by reference.
  auto registered = app.run_on_main_and_wait([&] {
    return app.backend().register_shortcut(shortcut->text(), description,
                                           [this, copy, id](ShortcutState state) mutable {
                                             // Until the table entry below is written, the id
                                             // finds nothing, so a press arriving in between does
                                             // nothing.
                                             std::lock_guard lock(mutex_);
                                             auto it = table_.find(id);
                                             if (it != table_.end())
                                               it->second.second(copy, it->second.first, state);
                                           });
  });
  if (!registered) return std::unexpected(registered.error());
  std::lock_guard lock(mutex_);
  // The handler is recorded only after the backend accepted the shortcut.
  table_[id] = {*shortcut, std::move(handler)};
  return {};
}

std::string GlobalShortcutPlugin::limit(AppHandle& app, std::string_view text) const {
  auto shortcut = parse_shortcut(text);
  // Text that does not parse gives an empty string, the same answer as a shortcut without limits.
  if (!shortcut) return {};
  return app.backend().shortcut_limit(shortcut->text());
}

std::string GlobalShortcutPlugin::key(AppHandle& app, std::string_view text) const {
  auto shortcut = parse_shortcut(text);
  if (!shortcut) return {};
  return app.backend().shortcut_key(shortcut->text());
}

}  // namespace host
