#pragma once
// Global shortcuts through keybinder (an X11 key grab). Keybinder reports presses only, and
// every autorepeat of a held combination as one more; those are dropped here, so a hold is one
// press. Main thread only.
#include <gdk/gdk.h>

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/backend/backend.h"

namespace host::gtk {

// "alt+space" → "<Alt>space", "CmdOrCtrl+Shift+K" → "<Control><Shift>k".
std::expected<std::string, std::string> keybinder_accelerator(std::string_view accelerator);

class Shortcuts {
 public:
  Shortcuts() = default;
  ~Shortcuts();
  Shortcuts(const Shortcuts&) = delete;
  Shortcuts& operator=(const Shortcuts&) = delete;

  std::expected<void, std::string> add(const std::string& accelerator,
                                       std::function<void(ShortcutState)> handler);

 private:
  struct Binding {
    Shortcuts* owner;
    std::string accelerator;
    std::string keystring;
    std::function<void(ShortcutState)> handler;
  };
  static constexpr unsigned long kRepeatGapMs = 2000;

  static void on_key(const char* keystring, void* data);
  static GdkFilterReturn watch_keys(GdkXEvent* native, GdkEvent* event, gpointer data);

  std::vector<std::unique_ptr<Binding>> bindings_;
  bool watching_ = false;
  // Keys held down on the root window: keycode → X time of their last press or repeat.
  std::map<unsigned, unsigned long> held_;
  bool repeat_ = false;  // the last press seen there was an autorepeat
};

}  // namespace host::gtk
