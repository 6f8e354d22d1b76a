#include "host/run/mailbox.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Box = host::Mailbox<std::unique_ptr<int>>;

std::unique_ptr<int> item(int v) { return std::make_unique<int>(v); }

template <class R>
bool is_closed(const R& r) {
  return std::holds_alternative<Box::Closed>(r);
}

// Closing lets the queued items through and then says so; an item it refuses stays with the
// sender (the database pool fails a refused job through it).
TEST(Mailbox, CloseDrainsTheQueueAndRefusesTheRest) {
  Box box;
  const auto first = box.send(item(1));
  EXPECT_TRUE(first);
  EXPECT_FALSE(first.awaited);  // nobody waits: the pools start a thread for it
  ASSERT_TRUE(box.send(item(2)));
  box.close();
  auto refused = item(3);
  EXPECT_FALSE(box.send(std::move(refused)));
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(*refused, 3);

  EXPECT_EQ(*box.receive().value(), 1);
  auto second = box.receive_for(1s);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<int>>(second));
  EXPECT_EQ(*std::get<std::unique_ptr<int>>(second), 2);
  EXPECT_FALSE(box.receive());
  EXPECT_FALSE(box.try_receive());
  EXPECT_TRUE(is_closed(box.receive_for(10s)));  // at once, not after the timeout
}

TEST(Mailbox, DiscardHandsTheQueueBackAndTakeAllKeepsItOpen) {
  Box box;
  box.send(item(1));
  box.send(item(2));
  auto taken = box.take_all();
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(*taken[1], 2);
  EXPECT_TRUE(std::holds_alternative<Box::TimedOut>(box.receive_for(5ms)));
  EXPECT_TRUE(box.send(item(3)));

  auto dropped = box.discard();
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(*dropped[0], 3);
  EXPECT_FALSE(box.send(item(4)));
  EXPECT_FALSE(box.receive());
}

// A receiver waiting without end wakes for an item sent later (a timeout beyond the clock's
// range must not turn into a deadline in the past), and for the close.
TEST(Mailbox, AReceiverWaitsForTheNextItemOrTheClose) {
  Box box;
  std::thread sender([&] {
    std::this_thread::sleep_for(20ms);
    box.send(item(5));
    std::this_thread::sleep_for(20ms);
    box.close();
  });
  auto next = box.receive_for(std::chrono::nanoseconds::max());
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<int>>(next));
  EXPECT_EQ(*std::get<std::unique_ptr<int>>(next), 5);
  EXPECT_TRUE(is_closed(box.receive_for(std::chrono::hours::max())));
  sender.join();
}

// The ends: the receiver hears the close once every copy of the sender is gone and the queue
// is empty; once the receiver is gone, sending fails.
TEST(Mailbox, TheLastSenderClosesAndTheReceiverGoingRefuses) {
  auto [tx, rx] = host::make_mailbox<std::string>();
  {
    auto copy = tx;
    EXPECT_TRUE(copy.send("from the copy"));
    { auto gone = std::move(tx); }  // the first end goes; the copy still sends
    EXPECT_TRUE(copy.send("still open"));
  }
  EXPECT_EQ(rx.receive(), "from the copy");
  EXPECT_EQ(rx.try_receive(), "still open");
  EXPECT_EQ(rx.receive(), std::nullopt);
  EXPECT_TRUE(std::holds_alternative<host::Mailbox<std::string>::Closed>(rx.receive_for(10s)));

  auto [tx2, rx2] = host::make_mailbox<std::string>();
  const auto keep = tx2;
  EXPECT_TRUE(tx2.send("queued"));
  { auto gone = std::move(rx2); }
  EXPECT_FALSE(tx2.send("after"));
  EXPECT_FALSE(keep.send("after"));
}

}  // namespace
