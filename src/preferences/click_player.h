#pragma once
// The click sound player's managed state: the sending end of the click sound worker's channel.
// The channel is unbounded: send() never waits for the worker. Any thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/app.h"
#include "preferences/click_audio.h"

namespace zizo {

namespace detail {
struct ClickQueue;
struct ClickSenders;
struct ClickReceiverEnd;
}  // namespace detail

// Copyable; the channel stays open for receiving while any copy lives.
class ClickSender {
 public:
  // Queues a sound index. False when the receiving end is gone (the worker has ended).
  bool send(std::size_t index) const;

 private:
  friend std::pair<ClickSender, class ClickReceiver> make_click_channel();
  explicit ClickSender(std::shared_ptr<detail::ClickSenders> senders)
      : senders_(std::move(senders)) {}
  std::shared_ptr<detail::ClickSenders> senders_;
};

// Move-only; dropping it closes the channel for the senders.
class ClickReceiver {
 public:
  ClickReceiver(ClickReceiver&&) noexcept = default;
  ClickReceiver& operator=(ClickReceiver&&) noexcept = default;
  ClickReceiver(const ClickReceiver&) = delete;
  ClickReceiver& operator=(const ClickReceiver&) = delete;
  // Waits for the next index; nothing once every sender is gone and the queue is drained.
  std::optional<std::size_t> recv();
  // The next index if one is queued, without waiting.
  std::optional<std::size_t> try_recv();
  // Waits up to `timeout` for the next index. `closed` tells an empty answer that will stay
  // empty (every sender gone) from a timeout.
  struct Timed {
    std::optional<std::size_t> index;
    bool closed = false;
  };
  Timed recv_for(std::chrono::nanoseconds timeout);

 private:
  friend std::pair<ClickSender, ClickReceiver> make_click_channel();
  explicit ClickReceiver(std::shared_ptr<detail::ClickReceiverEnd> end) : end_(std::move(end)) {}
  std::shared_ptr<detail::ClickReceiverEnd> end_;
};

std::pair<ClickSender, ClickReceiver> make_click_channel();

struct ClickPlayer {
  ClickSender sender;

  // Reads the five click sounds from the resource directory and starts the click sound worker
  // with them. Errors: the first sound that cannot be resolved or read; nothing is started then.
  // A worker thread that cannot be started stops the program. Any thread.
  static std::expected<ClickPlayer, std::string> create(
      const host::PathResolver& paths, AudioOutputOpener open_output = open_default_audio_output);
};

// The click sound worker's body: opens the output (without one it ends at once) and plays the
// sound of each index it receives, index modulo five, until every sender is gone. A sound that
// does not decode is skipped. Between sounds the output is paused.
void click_sound_worker(ClickReceiver receiver, std::vector<std::vector<uint8_t>> sounds,
                        AudioOutputOpener open_output);

}  // namespace zizo
