#include "preferences/click_player.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace zizo {
namespace detail {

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
  ~ClickReceiverEnd() {
    std::lock_guard lock(queue->mutex);
    queue->receiver_gone = true;
    queue->items.clear();
  }
};

}  // namespace detail

bool ClickSender::send(std::size_t index) const {
  if (!senders_) return false;
  auto& q = *senders_->queue;
  {
    std::lock_guard lock(q.mutex);
    if (q.receiver_gone) return false;
    q.items.push_back(index);
  }
  q.ready.notify_one();
  return true;
}

std::optional<std::size_t> ClickReceiver::recv() {
  if (!end_) return std::nullopt;
  auto& q = *end_->queue;
  std::unique_lock lock(q.mutex);
  q.ready.wait(lock, [&] { return !q.items.empty() || q.senders_gone; });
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

std::pair<ClickSender, ClickReceiver> make_click_channel() {
  auto queue = std::make_shared<detail::ClickQueue>();
  // Built in place: a temporary end would close the channel as it died.
  std::shared_ptr<detail::ClickSenders> senders(new detail::ClickSenders{queue});
  std::shared_ptr<detail::ClickReceiverEnd> receiver(new detail::ClickReceiverEnd{queue});
  return {ClickSender(std::move(senders)), ClickReceiver(std::move(receiver))};
}

}  // namespace zizo
