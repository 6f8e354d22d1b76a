#include "host/backend/gtk/own_moves.h"

namespace host::gtk {

void OwnMoves::expect(PhysicalPosition target, Clock::time_point now) {
  target_ = target;
  target_since_ = now;
  move_backs_ = 0;
}

void OwnMoves::showing() {
  if (!target_) first_place_is_own_ = true;
}

void OwnMoves::settle() {
  target_.reset();
  move_backs_ = 0;
  first_place_is_own_ = false;
}

OwnMoves::Verdict OwnMoves::configured(PhysicalPosition at, bool mapped, Clock::time_point now) {
  // Nobody but the program moves a window that is not on screen.
  if (!mapped) return Verdict::kOwn;
  const Verdict verdict = judge(at, now);
  last_ = at;
  return verdict;
}

OwnMoves::Verdict OwnMoves::judge(PhysicalPosition at, Clock::time_point now) {
  if (target_ && now - target_since_ > kTargetLife) settle();
  if (target_) {
    if (at == *target_) {
      settle();
      return Verdict::kOwn;
    }
    if (move_backs_ < kMaxMoveBacks) {
      ++move_backs_;
      return Verdict::kMoveBack;
    }
    // The window manager insists on its place: it stands, but the user did not choose it.
    settle();
    return Verdict::kOwn;
  }
  if (first_place_is_own_) {
    first_place_is_own_ = false;
    return Verdict::kOwn;
  }
  // A report of the place it already had (a resize, a restack) is no move.
  if (last_ && at == *last_) return Verdict::kOwn;
  return Verdict::kUserMove;
}

}  // namespace host::gtk
