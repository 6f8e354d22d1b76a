#pragma once
// Tells a window's own placements from the user's moves, for a window system that reports both
// the same way (an X window manager answers a program's move and a user's drag alike).
//
// Own placements are the program's set_position, the place a window is put back at when it is
// shown again, and the window manager's placement of a window being mapped. A window manager
// that places a window being shown somewhere else is answered by moving it back, a few times.
// A place the program asked for that is never reported (the window was already there) stops
// counting after a while, so a later drag is the user's again. Main thread only.
#include <chrono>
#include <optional>

#include "host/backend/geometry.h"

namespace host::gtk {

class OwnMoves {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Verdict {
    kUserMove,  // report it
    kOwn,       // the program's or the window manager's placement, or no move: not reported
    kMoveBack,  // not reported; move the window back to target()
  };

  static constexpr int kMaxMoveBacks = 3;
  // How long a place the program asked for waits to be reported.
  static constexpr std::chrono::milliseconds kTargetLife{3000};

  // The program puts the window at `target`.
  void expect(PhysicalPosition target, Clock::time_point now);
  // The window is about to be shown. Without a place of the program's, its first place on
  // screen is the window manager's.
  void showing();
  // The window system reports the window at `at`; `mapped` is whether it is on screen.
  Verdict configured(PhysicalPosition at, bool mapped, Clock::time_point now);
  // The user begins to move the window (a drag the program started for them).
  void user_moving() { settle(); }
  std::optional<PhysicalPosition> target() const { return target_; }

 private:
  void settle();
  Verdict judge(PhysicalPosition at, Clock::time_point now);

  std::optional<PhysicalPosition> target_;
  Clock::time_point target_since_{};
  int move_backs_ = 0;
  bool first_place_is_own_ = false;
  std::optional<PhysicalPosition> last_;  // the last place reported on screen
};

}  // namespace host::gtk
