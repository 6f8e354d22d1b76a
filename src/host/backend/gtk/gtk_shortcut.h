#pragma once
// Global shortcuts through keybinder (an X11 key grab). Keybinder reports presses only.
// Main thread only.
#include <expected>
#include <functional>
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
    std::string accelerator;
    std::string keystring;
    std::function<void(ShortcutState)> handler;
  };
  std::vector<std::unique_ptr<Binding>> bindings_;
};

}  // namespace host::gtk
