/*
 * Builds an unbounded channel of sound indices with one receiver, and the worker that plays them.
 * Every sender copy shares one ClickSenders record and the receiver owns one ClickReceiverEnd,
 * both pointing at a shared ClickQueue; the destructors of those two records are what mark each
 * side gone. ClickPlayer::create reads the sounds, makes the channel and hands the receiver to a
 * detached worker thread, keeping only the sender.
 */
#include "preferences/click_player.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "host/base/fatal.h"
#include "preferences/click_sounds.h"

namespace zizo {
namespace detail {

// Guarded by mutex; ready is signalled on each push and when the senders go, the only events a
// waiting receiver needs.
struct ClickQueue {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::size_t> items;
  bool senders_gone = false;
  bool receiver_gone = false;
};

// Shared by every copy of the sender; its end marks the channel closed for receiving.
struct ClickSenders {
  std::shared_ptr<ClickQueue> queue;
  ~ClickSenders() {
    {
      std::lock_guard lock(queue->mutex);
      queue->senders_gone = true;
    }
    queue->ready.notify_all();
  }
};

struct ClickReceiverEnd {
  std::shared_ptr<ClickQueue> queue;
  // No notify: senders never wait. Clearing drops indices nobody will read, and send() refuses new
  // ones from now on.
  ~ClickReceiverEnd() {
    std::lock_guard lock(queue->mutex);
    queue->receiver_gone = true;
    queue->items.clear();
  }
};

}  // namespace detail

bool ClickSender::send(std::size_t index) const {
  // Null only in a moved-from sender.
  if (!senders_) return false;
  auto& q = *senders_->queue;
  {
    std::lock_guard lock(q.mutex);
    if (q.receiver_gone) return false;
    q.items.push_back(index);
  }
  // Notified after unlocking, so the woken receiver does not block on the mutex at once.
  q.ready.notify_one();
  return true;
}

std::optional<std::size_t> ClickReceiver::recv() {
  if (!end_) return std::nullopt;
  auto& q = *end_->queue;
  std::unique_lock lock(q.mutex);
  q.ready.wait(lock, [&] { return !q.items.empty() || q.senders_gone; });
  // Queued indices are still handed out after the senders go; empty here means closed for good.
  if (q.items.empty()) return std::nullopt;
  const std::size_t index = q.items.front();
  q.items.pop_front();
  return index;
}

std::optional<std::size_t> ClickReceiver::try_recv() {
  if (!end_) return std::nullopt;
  auto& q = *end_->queue;
  std::lock_guard lock(q.mutex);
  if (q.items.empty()) return std::nullopt;
  const std::size_t index = q.items.front();
  q.items.pop_front();
  return index;
}

ClickReceiver::Timed ClickReceiver::recv_for(std::chrono::nanoseconds timeout) {
  if (!end_) return {.closed = true};
  auto& q = *end_->queue;
  std::unique_lock lock(q.mutex);
  q.ready.wait_for(lock, timeout, [&] { return !q.items.empty() || q.senders_gone; });
  // Empty after the wait: a timeout while senders remain, closed otherwise.
  if (q.items.empty()) return {.closed = q.senders_gone};
  const std::size_t index = q.items.front();
  q.items.pop_front();
  return {.index = index};
}

std::pair<ClickSender, ClickReceiver> make_click_channel() {
  auto queue = std::make_shared<detail::ClickQueue>();
  // Built in place: a temporary end would close the channel as it died.
  std::shared_ptr<detail::ClickSenders> senders(new detail::ClickSenders{queue});
  std::shared_ptr<detail::ClickReceiverEnd> receiver(new detail::ClickReceiverEnd{queue});
  return {ClickSender(std::move(senders)), ClickReceiver(std::move(receiver))};
}

void click_sound_worker(ClickReceiver receiver, std::vector<std::vector<uint8_t>> sounds,
                        AudioOutputOpener open_output) {
  std::unique_ptr<AudioOutput> output = open_output ? open_output() : nullptr;
  if (!output) return;
  const AudioFormat format = output->format();
  for (;;) {
    // While a sound plays, wake when it should have ended to pause the output; paused, wait.
    std::optional<std::size_t> index;
    if (const auto left = output->pause_when_silent()) {
      const ClickReceiver::Timed next = receiver.recv_for(*left);
      if (next.closed) break;
      // A timeout carries no index: loop back so pause_when_silent runs again.
      if (!next.index) continue;
      index = next.index;
    } else if (!(index = receiver.recv())) {
      break;
    }
    // Indices wrap: with five sounds, index 7 plays sound 2.
    auto samples = decode_wav(sounds[*index % sounds.size()], format);
    if (!samples) continue;
    (void)output->play(std::move(*samples));
  }
}

std::expected<ClickPlayer, std::string> ClickPlayer::create(const host::PathResolver& paths,
                                                            AudioOutputOpener open_output) {
  std::vector<std::vector<uint8_t>> sounds;
  sounds.reserve(kClickSoundCount);
  for (std::size_t i = 0; i < kClickSoundCount; ++i) {
    auto bytes = read_click_sound(paths, i);
    if (!bytes) return std::unexpected(bytes.error());
    sounds.push_back(std::move(*bytes));
  }
  // The worker takes the receiver and the sounds by move; when the last copy of the returned
  // sender dies, its receive reports closed and the thread ends.
  auto [sender, receiver] = make_click_channel();
  try {
    std::thread(click_sound_worker, std::move(receiver), std::move(sounds), std::move(open_output))
        .detach();
  } catch (const std::system_error&) {
    host::fatal("failed to spawn thread");
  }
  return ClickPlayer{std::move(sender)};
}

}  // namespace zizo
