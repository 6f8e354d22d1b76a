#pragma once
// Global shortcuts, each the desktop's own way: KDE's shortcut service on Plasma, the desktop
// portal where the session offers it, else an X11 key grab through keybinder (after a look at
// GNOME's own bindings, which GNOME serves before any X client). Keybinder reports presses only,
// and every autorepeat of a held combination as one more; those are dropped here, so a hold is
// one press. Main thread only.
#include <gdk/gdk.h>

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/backend/backend.h"
#include "host/backend/gtk/kde_global_accel.h"
#include "host/backend/gtk/shortcut_portal.h"

namespace host::gtk {

// "alt+space" → "<Alt>space", "CmdOrCtrl+Shift+K" → "<Control><Shift>k".
std::expected<std::string, std::string> keybinder_accelerator(std::string_view accelerator);

class Shortcuts {
 public:
  Shortcuts() = default;
  ~Shortcuts();
  Shortcuts(const Shortcuts&) = delete;
  Shortcuts& operator=(const Shortcuts&) = delete;

  // Who the program is, for the desktop's shortcut settings: its identifier and its name.
  void set_program(std::string identifier, std::string name);

  // `description` says what it does, where the desktop lists it.
  std::expected<void, std::string> add(const std::string& accelerator,
                                       const std::string& description,
                                       std::function<void(ShortcutState)> handler);

  // Gives the shortcuts held through a desktop's service back to it (at the end of the run).
  void release_services();

  // Where a shortcut that `add` took cannot reach on this desktop, said for the user; empty when
  // it works everywhere.
  std::string limit(const std::string& accelerator) const;

  // The keys that trigger what `add` took as `accelerator`: on KDE the user's own, or none while
  // its default is another's; empty when `add` took nothing.
  std::string key(const std::string& accelerator) const;

 private:
  struct Binding {
    Shortcuts* owner;
    std::string accelerator;
    std::string keystring;
    std::function<void(ShortcutState)> handler;
  };
  static constexpr unsigned long kRepeatGapMs = 2000;

  std::expected<void, std::string> grab(const std::string& accelerator,
                                        const std::string& keystring,
                                        std::function<void(ShortcutState)> handler);

  static void on_key(const char* keystring, void* data);
  static GdkFilterReturn watch_keys(GdkXEvent* native, GdkEvent* event, gpointer data);

  std::vector<std::unique_ptr<Binding>> bindings_;
  bool watching_ = false;
  // Keys held down on the root window: keycode → X time of their last press or repeat.
  std::map<unsigned, unsigned long> held_;
  bool repeat_ = false;  // the last press seen there was an autorepeat

  std::string identifier_;
  std::string name_;
  std::vector<std::string> taken_;             // accelerators held, by whichever way
  std::map<std::string, std::string> limits_;  // accelerator → where it cannot reach
  std::map<std::string, std::string> keys_;    // accelerator → its keys, where they differ
  std::unique_ptr<KdeGlobalAccel> kde_;
  std::unique_ptr<ShortcutPortal> portal_;
};

}  // namespace host::gtk
