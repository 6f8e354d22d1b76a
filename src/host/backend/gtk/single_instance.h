#pragma once
// One running instance per user session: the first instance owns the identifier's name on the
// session bus; a later start hands over to it ("reopen") and ends. Without a session bus every
// start runs on its own.
#include <functional>
#include <memory>
#include <string>

namespace host::gtk {

class SingleInstance {
 public:
  enum class Role { kPrimary, kHandedOver, kAlone };

  // Main thread, after gtk_init. `on_reopen` runs on the main thread for each later start.
  static std::unique_ptr<SingleInstance> claim(const std::string& identifier,
                                               std::function<void()> on_reopen, Role& role);
  ~SingleInstance();

 private:
  SingleInstance() = default;
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace host::gtk
