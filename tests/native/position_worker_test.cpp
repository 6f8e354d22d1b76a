/*
 * Checks run_position_debounce, which saves a window position once moves have stopped for a quiet
 * time. It is fed either a scripted source on a virtual clock or a real PositionChannel on a
 * worker thread. ScriptedMoves hands out moves through the same receive, receive_until and now
 * calls as the channel, advancing its clock to each move's time or to the deadline asked for, so
 * the saves' virtual times show the debounce timing. The real-channel test checks that the move
 * still held when the last sender goes away is dropped and that the worker then returns.
 */
#include "shell/position_worker.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace {

using Clock = zizo::PositionChannel::Clock;
using namespace std::chrono_literals;

// Moves at given times on a virtual clock, then (optionally) the end of the run.
class ScriptedMoves {
 public:
  // Moves are (time, x) pairs in time order; end, if given, is when the source closes.
  ScriptedMoves(std::vector<std::pair<std::chrono::milliseconds, int>> moves,
                std::optional<std::chrono::milliseconds> end)
      : moves_(moves.begin(), moves.end()), end_(end) {}

  // Blocking receive: gives the next move at once; with none left it moves the clock to the end,
  // if there is one, and returns nothing.
  std::optional<zizo::SaveRequest> receive() {
    if (!moves_.empty()) return std::get<zizo::SaveRequest>(take());
    if (end_) now_ = std::max(now_, *end_);
    return std::nullopt;
  }
  // Gives the next move if it comes by the deadline; otherwise reports Closed if the end comes
  // first, else a timeout with the clock set to the deadline.
  zizo::PositionChannel::Received receive_until(Clock::time_point deadline) {
    const auto due = deadline - Clock::time_point();
    if (!moves_.empty() && moves_.front().first <= due) return take();
    // Closing wins over a timeout only when the end is at or before the deadline, so a held move
    // whose quiet time ends after the end is never saved.
    if (end_ && *end_ <= due) {
      now_ = *end_;
      return zizo::PositionChannel::Closed{};
    }
    now_ = std::chrono::duration_cast<std::chrono::milliseconds>(due);
    return zizo::PositionChannel::TimedOut{};
  }
  Clock::time_point now() const { return Clock::time_point() + now_; }
  std::chrono::milliseconds elapsed() const { return now_; }

 private:
  // The clock never goes back: a move due earlier than now is handed out at the current time.
  zizo::PositionChannel::Received take() {
    auto [at, x] = moves_.front();
    moves_.pop_front();
    now_ = std::max(now_, at);
    // The y value is the negated x; only x is checked by the tests.
    return zizo::SaveRequest{{}, x, -x};
  }
  std::deque<std::pair<std::chrono::milliseconds, int>> moves_;
  std::optional<std::chrono::milliseconds> end_;
  std::chrono::milliseconds now_{0};
};

// One save: the virtual time it happened and the x written.
struct Saved {
  std::chrono::milliseconds at;
  int x;
  bool operator==(const Saved&) const = default;
};

// Each save is stamped with the virtual time of the last receive, which is when the worker decided
// to write.
std::vector<Saved> run(ScriptedMoves moves) {
  std::vector<Saved> saved;
  zizo::run_position_debounce(moves, [&](const zizo::SaveRequest& r) {
    saved.push_back({moves.elapsed(), r.x});
  });
  return saved;
}

// 101 moves 100 ms apart last 10 s; the last one at 10000 ms is written 600 ms later, at 10600 ms.
TEST(PositionWorker, ATenSecondDragWritesOnceAfterTheLastMove) {
  std::vector<std::pair<std::chrono::milliseconds, int>> drag;
  for (int i = 0; i <= 100; ++i) drag.push_back({i * 100ms, i});
  EXPECT_EQ(run(ScriptedMoves(drag, std::nullopt)), (std::vector<Saved>{{10600ms, 100}}));
}

// With a 600 ms quiet time, moves 700 ms apart are each saved 600 ms after they arrive.
TEST(PositionWorker, MovesFurtherApartThanTheQuietTimeWriteEach) {
  EXPECT_EQ(run(ScriptedMoves({{0ms, 1}, {700ms, 2}}, std::nullopt)),
            (std::vector<Saved>{{600ms, 1}, {1300ms, 2}}));
  // 599 ms apart: still one drag.
  EXPECT_EQ(run(ScriptedMoves({{0ms, 1}, {599ms, 2}}, std::nullopt)),
            (std::vector<Saved>{{1199ms, 2}}));
}

TEST(PositionWorker, AMoveJustBeforeTheEndIsNotSaved) {
  // The move at 1000 ms would be written at 1600 ms, but the source closes at 1500 ms, so only the
  // first save, at 600 ms, happens.
  EXPECT_EQ(run(ScriptedMoves({{0ms, 1}, {1000ms, 2}}, 1500ms)), (std::vector<Saved>{{600ms, 1}}));
}

// Five quick sends are collapsed into one save of the last; the sixth is still waiting when its
// sender is destroyed.
TEST(PositionWorker, RealChannelDebouncesAndClosesWithItsSenders) {
  auto channel = std::make_shared<zizo::PositionChannel>();
  std::mutex mutex;
  std::vector<int> saved;
  auto saved_now = [&] {
    std::lock_guard lock(mutex);
    return saved;
  };
  // The saves list is shared with this thread, so both sides take the mutex.
  std::thread worker([&] {
    zizo::run_position_debounce(*channel, [&](const zizo::SaveRequest& r) {
      std::lock_guard lock(mutex);
      saved.push_back(r.x);
    });
  });
  {
    // The only sender; when it leaves the inner block the channel is closed.
    zizo::PositionSender tx(channel);
    for (int i = 1; i <= 5; ++i) EXPECT_TRUE(tx.send({{}, i, i}));
    // After one quiet time the last move is written (however busy the machine is).
    for (int i = 0; i < 200 && saved_now().empty(); ++i) std::this_thread::sleep_for(50ms);
    // Sent just before the sender goes, so it is still waiting out its quiet time when the channel
    // closes.
    EXPECT_TRUE(tx.send({{}, 9, 9}));
  }  // the last sender goes: the held move is dropped and the worker ends
  // Returns only because closing the channel ends run_position_debounce.
  worker.join();
  // Only the fifth move was saved; the move of 9 was dropped.
  EXPECT_EQ(saved_now(), (std::vector<int>{5}));
}

}  // namespace
