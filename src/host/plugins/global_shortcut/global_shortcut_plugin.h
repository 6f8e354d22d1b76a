#pragma once
// The global-shortcut plug-in: system-wide key combinations such as "alt+space". Registered by
// main with no shortcuts; the program registers its own through register_shortcut. Main thread.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "host/app/app.h"

namespace host {

struct Shortcut {
  bool alt = false, ctrl = false, shift = false, super = false;
  std::string key;           // "space", "a", "f1", …
  std::string text() const;  // normalised: "alt+space"
  bool operator==(const Shortcut&) const = default;
};

// "alt+space", "CmdOrCtrl+Shift+K": modifiers first, then exactly one key.
std::expected<Shortcut, std::string> parse_shortcut(std::string_view text);

class GlobalShortcutPlugin final : public Plugin {
 public:
  using Handler = std::function<void(AppHandle&, const Shortcut&, ShortcutState)>;

  std::string name() const override { return "global-shortcut"; }
  bool handle(AppHandle&, Invocation&, Responder) override { return false; }

  // Parses `text`, has the system register it, and only then records the handler.
  // `description` says what it does, for a desktop that lists its programs' shortcuts.
  std::expected<void, std::string> register_shortcut(AppHandle& app, std::string_view text,
                                                     Handler handler,
                                                     const std::string& description = {});

  // Where a shortcut registered here cannot reach on this desktop, for the user; empty when it
  // works everywhere (or `text` does not parse).
  std::string limit(AppHandle& app, std::string_view text) const;

  // The keys that trigger the shortcut registered as `text` ("alt+space" form): the desktop's
  // settings may give it the user's own, or none for now; empty when `text` does not parse.
  std::string key(AppHandle& app, std::string_view text) const;

 private:
  std::mutex mutex_;
  uint32_t next_id_ = 1;
  std::map<uint32_t, std::pair<Shortcut, Handler>> table_;
};

}  // namespace host
