#pragma once
// Window position memory: every move of the main window goes to the position worker, which
// writes "window-state.json" once the window has stayed put for 600 ms.
#include <chrono>
#include <memory>
#include <variant>

#include "host/app/app.h"
#include "host/run/mailbox.h"

namespace zizo {

inline constexpr std::chrono::milliseconds kPositionQuietTime{600};

struct SaveRequest {
  host::AppHandle app;
  int32_t x = 0;
  int32_t y = 0;
};

// An unbounded queue of requests: any number of senders, one receiver. Sends never block; they
// fail once the receiving end is gone (discard()). receive() answers nothing once the last
// sender has gone and the queue is empty. Safe from any thread.
class PositionChannel : public host::Mailbox<SaveRequest> {
 public:
  Clock::time_point now() const { return Clock::now(); }
};

// The sending end; copies count as senders.
using PositionSender = host::MailboxSender<SaveRequest>;

// The trailing debounce, over any source with receive() (an optional request),
// receive_until(deadline) and now().
template <class Source, class Save>
void run_position_debounce(Source& source, Save save) {
  for (;;) {
    auto first = source.receive();
    if (!first) return;
    SaveRequest held = std::move(*first);
    for (;;) {
      auto next = source.receive_until(source.now() + kPositionQuietTime);
      if (std::holds_alternative<SaveRequest>(next)) {
        held = std::get<SaveRequest>(std::move(next));  // the quiet time starts again
        continue;
      }
      if (std::holds_alternative<PositionChannel::Closed>(next)) return;  // dropped unsaved
      save(held);
      break;
    }
  }
}

// The process-wide sending end, set once by the first init_position_worker.
const PositionSender* position_tx();
// Creates the channel, sets POSITION_TX (first call only) and starts the worker thread.
void init_position_worker();
// The worker thread's body: saves with save_window_state.
void position_worker(std::shared_ptr<PositionChannel> channel);
// Attaches the main window's event handling: moves go to the worker, a close request hides.
void attach_main_window_events(const host::AppHandle& app, const host::Window& main);

}  // namespace zizo
