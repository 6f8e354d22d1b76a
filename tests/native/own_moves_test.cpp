/*
 * Drives OwnMoves with scripted sequences of placements, showings, user drags and window system
 * position reports, and checks the verdict given for each report. The verdict says whether the
 * move is the program's own, the user's, or one to undo by moving back to the target. Each case
 * starts from a fresh OwnMoves and a fixed start time, and its steps are given as millisecond
 * offsets from that time. A separate test checks that target() holds the place to move back to.
 */
#include "host/backend/gtk/own_moves.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using host::PhysicalPosition;
using host::gtk::OwnMoves;
using Verdict = OwnMoves::Verdict;
using namespace std::chrono_literals;

// One thing that happens to a window: the program places it, shows it or starts a drag, or the
// window system reports a place (on screen or not) some milliseconds after the start.
struct Step {
  // at is used by kExpect and kReport, mapped says whether the window is on screen, and ms is the
  // offset from the case's start time.
  enum Kind { kExpect, kShowing, kDrag, kReport } kind;
  PhysicalPosition at{};
  bool mapped = true;
  int ms = 0;
};

// An expectation always counts as mapped; only reports can be off screen.
Step expect(PhysicalPosition at, int ms = 0) { return {Step::kExpect, at, true, ms}; }
Step showing() { return {Step::kShowing}; }
Step drag() { return {Step::kDrag}; }
Step report(PhysicalPosition at, int ms = 0, bool mapped = true) {
  return {Step::kReport, at, mapped, ms};
}

// Turns a verdict into the short text used in the expected lists.
std::string name(Verdict v) {
  switch (v) {
    case Verdict::kUserMove:
      return "user";
    case Verdict::kOwn:
      return "own";
    case Verdict::kMoveBack:
      return "back";
  }
  // Reached only for a value outside the three enumerators.
  return "?";
}

TEST(OwnMoves, TellsThePlacementsOfTheProgramAndTheWindowManagerFromTheUsersMoves) {
  struct Case {
    std::string name;
    std::vector<Step> steps;
    std::vector<std::string> verdicts;  // one for each report
  };
  // The program's place, a place chosen by the window manager, and a place a user drag would
  // reach.
  const PhysicalPosition place{890, 390}, wm{113, 46}, dragged{300, 200};
  const Case cases[] = {
      {"the start: placed, shown, reported there twice",
       {expect(place), showing(), report(place), report(place)},
       {"own", "own"}},
      {"a move before the window is on screen is the program's", {report(wm, 0, false)}, {"own"}},
      {"the window manager places a window shown again elsewhere: moved back until it stays",
       {expect(dragged), showing(), report(wm), report(dragged), report({301, 200})},
       {"back", "own", "user"}},
      {"a window manager that insists keeps its place, which is still not the user's",
       {expect(dragged), showing(), report(wm), report(wm), report(wm), report(wm), report(wm),
        report(dragged)},
       {"back", "back", "back", "own", "own", "user"}},
      {"shown without a place of the program's: the first place is the window manager's",
       {showing(), report(wm), report(dragged)},
       {"own", "user"}},
      {"a move of the user's after the placement settled",
       {expect(place), report(place), report(dragged)},
       {"own", "user"}},
      {"a place never reported stops counting",
       {expect(place, 0), report(dragged, 3500)},
       {"user"}},
      {"a drag the user begins ends the wait for the program's place",
       {expect(place), drag(), report(dragged)},
       {"user"}},
  };
  // A fresh tracker per case, so no expectation carries over between cases.
  for (const Case& c : cases) {
    OwnMoves moves;
    // All steps of a case share this base time, so only their offsets differ.
    const auto start = OwnMoves::Clock::time_point{} + 1h;
    std::vector<std::string> got;
    for (const Step& s : c.steps) {
      const auto now = start + std::chrono::milliseconds(s.ms);
      switch (s.kind) {
        case Step::kExpect:
          moves.expect(s.at, now);
          break;
        case Step::kShowing:
          moves.showing();
          break;
        case Step::kDrag:
          moves.user_moving();
          break;
        case Step::kReport:
          // Each report adds one verdict, so the expected list has as many verdicts as the case
          // has reports.
          got.push_back(name(moves.configured(s.at, s.mapped, now)));
          break;
      }
    }
    EXPECT_EQ(got, c.verdicts) << c.name;
  }
}

TEST(OwnMoves, MovesBackToThePlaceThatWasHidden) {
  OwnMoves moves;
  const auto now = OwnMoves::Clock::now();
  moves.expect({300, 200}, now);
  moves.showing();
  // The window manager placed the window elsewhere, so the verdict is to move back, and target()
  // gives the program's place.
  EXPECT_EQ(moves.configured({113, 46}, true, now), Verdict::kMoveBack);
  ASSERT_TRUE(moves.target());
  EXPECT_EQ(*moves.target(), (PhysicalPosition{300, 200}));
}

}  // namespace
