#pragma once
// A mailbox: an unbounded queue of items from any number of senders to any number of receivers,
// that knows when it is closed. Sending never waits. Every call is safe from any thread.
//
// - close(): no item is taken any more; receivers still get what is queued, then hear that it
//   is closed. discard() closes and hands the queued items back instead.
// - MailboxSender: a copyable sending end. The mailbox closes once the last one goes.
// - MailboxReceiver: a move-only receiving end. Dropping it discards the queue, so the senders
//   learn that nobody listens.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

namespace host {

template <class T>
class MailboxSender;

template <class T>
class Mailbox {
 public:
  using Clock = std::chrono::steady_clock;
  struct TimedOut {};
  struct Closed {};
  using Received = std::variant<T, TimedOut, Closed>;

  // The answer of send(): false when closed, the item then left with the caller.
  struct Sent {
    bool taken = false;
    // Taken, and some receiver waiting now takes it: no item queued waits for a busy one.
    bool awaited = false;
    explicit operator bool() const { return taken; }
  };

  Mailbox() = default;
  Mailbox(const Mailbox&) = delete;
  Mailbox& operator=(const Mailbox&) = delete;

  // Moves from `item` only when it is taken.
  Sent send(T&& item) {
    Sent sent;
    {
      std::lock_guard lock(mutex_);
      if (closed_) return sent;
      items_.push_back(std::move(item));
      sent = {.taken = true, .awaited = items_.size() <= waiting_};
    }
    ready_.notify_one();
    return sent;
  }
  Sent send(const T& item) {
    T copy(item);
    return send(std::move(copy));
  }

  // Waits for the next item; nothing once closed and empty.
  std::optional<T> receive() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    ready_.wait(lock, [this] { return closed_ || !items_.empty(); });
    --waiting_;
    return take(lock);
  }

  // The next item if one is queued, without waiting.
  std::optional<T> try_receive() {
    std::unique_lock lock(mutex_);
    return take(lock);
  }

  Received receive_until(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    ++waiting_;
    const bool woken =
        ready_.wait_until(lock, deadline, [this] { return closed_ || !items_.empty(); });
    --waiting_;
    if (!woken) return TimedOut{};
    if (auto item = take(lock)) return std::move(*item);
    return Closed{};
  }
  template <class Rep, class Period>
  Received receive_for(std::chrono::duration<Rep, Period> timeout) {
    // A timeout too long for the clock waits without end.
    const auto now = Clock::now();
    if (timeout > std::chrono::duration_cast<decltype(timeout)>(Clock::time_point::max() - now))
      return receive_until(Clock::time_point::max());
    return receive_until(now + std::chrono::duration_cast<Clock::duration>(timeout));
  }

  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }

  // Closes and answers what was queued, for the caller to fail or drop outside the lock.
  std::deque<T> discard() {
    std::deque<T> items;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      items.swap(items_);
    }
    ready_.notify_all();
    return items;
  }

  // Everything queued now, the mailbox left open.
  std::deque<T> take_all() {
    std::deque<T> items;
    std::lock_guard lock(mutex_);
    items.swap(items_);
    return items;
  }

  bool closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

 private:
  friend class MailboxSender<T>;

  std::optional<T> take(std::unique_lock<std::mutex>&) {
    if (items_.empty()) return std::nullopt;
    std::optional<T> item(std::move(items_.front()));
    items_.pop_front();
    return item;
  }
  void add_sender() {
    std::lock_guard lock(mutex_);
    ++senders_;
  }
  void drop_sender() {
    {
      std::lock_guard lock(mutex_);
      if (--senders_ > 0) return;
      closed_ = true;
    }
    ready_.notify_all();
  }

  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<T> items_;
  std::size_t waiting_ = 0;  // receivers inside a wait
  std::size_t senders_ = 0;  // live MailboxSenders
  bool closed_ = false;
};

// A sending end; every copy counts, and the mailbox closes when the last one goes.
template <class T>
class MailboxSender {
 public:
  explicit MailboxSender(std::shared_ptr<Mailbox<T>> mailbox) : mailbox_(std::move(mailbox)) {
    if (mailbox_) mailbox_->add_sender();
  }
  MailboxSender(const MailboxSender& other) : MailboxSender(other.mailbox_) {}
  MailboxSender(MailboxSender&& other) noexcept = default;
  MailboxSender& operator=(MailboxSender other) noexcept {
    std::swap(mailbox_, other.mailbox_);
    return *this;
  }
  ~MailboxSender() {
    if (mailbox_) mailbox_->drop_sender();
  }

  // False when the mailbox is closed (every receiver gone, or closed by its owner).
  bool send(T item) const { return mailbox_ && static_cast<bool>(mailbox_->send(std::move(item))); }

 private:
  std::shared_ptr<Mailbox<T>> mailbox_;
};

// The receiving end; dropping it discards the queue and refuses further items.
template <class T>
class MailboxReceiver {
 public:
  using Received = typename Mailbox<T>::Received;
  using TimedOut = typename Mailbox<T>::TimedOut;
  using Closed = typename Mailbox<T>::Closed;

  explicit MailboxReceiver(std::shared_ptr<Mailbox<T>> mailbox) : mailbox_(std::move(mailbox)) {}
  MailboxReceiver(MailboxReceiver&&) noexcept = default;
  MailboxReceiver& operator=(MailboxReceiver&& other) noexcept {
    MailboxReceiver gone(std::move(*this));
    mailbox_ = std::move(other.mailbox_);
    return *this;
  }
  MailboxReceiver(const MailboxReceiver&) = delete;
  MailboxReceiver& operator=(const MailboxReceiver&) = delete;
  ~MailboxReceiver() {
    if (mailbox_) mailbox_->discard();
  }

  std::optional<T> receive() { return mailbox_ ? mailbox_->receive() : std::nullopt; }
  std::optional<T> try_receive() { return mailbox_ ? mailbox_->try_receive() : std::nullopt; }
  template <class Rep, class Period>
  Received receive_for(std::chrono::duration<Rep, Period> timeout) {
    if (!mailbox_) return Closed{};
    return mailbox_->receive_for(timeout);
  }

 private:
  std::shared_ptr<Mailbox<T>> mailbox_;
};

// A mailbox with one sending and one receiving end.
template <class T>
std::pair<MailboxSender<T>, MailboxReceiver<T>> make_mailbox() {
  auto mailbox = std::make_shared<Mailbox<T>>();
  return {MailboxSender<T>(mailbox), MailboxReceiver<T>(mailbox)};
}

}  // namespace host
