#include "shell/position_worker.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "host/run/spawn.h"
#include "shell/window_state.h"

namespace zizo {

namespace {
// Set once, never cleared: the channel stays open for the whole run.
std::atomic<const PositionSender*> g_position_tx{nullptr};
std::once_flag g_position_once;
}  // namespace

const PositionSender* position_tx() { return g_position_tx.load(std::memory_order_acquire); }

void position_worker(std::shared_ptr<PositionChannel> channel) {
  run_position_debounce(*channel, [](const SaveRequest& r) { save_window_state(r.app, r.x, r.y); });
  channel->discard();
}

void init_position_worker() {
  auto channel = std::make_shared<PositionChannel>();
  auto sender = std::make_unique<PositionSender>(channel);
  std::call_once(g_position_once, [&] {
    // Leaked on purpose: the sending end lives as long as the process.
    g_position_tx.store(sender.release(), std::memory_order_release);
  });
  sender.reset();  // a later call's own sending end goes at once: its worker ends
  host::spawn_detached([channel] { position_worker(channel); });
}

void attach_main_window_events(const host::AppHandle& app, const host::Window& main) {
  main.on_moved([app](host::PhysicalPosition p) {
    if (const PositionSender* tx = position_tx()) tx->send({app, p.x, p.y});
  });
  main.on_close_requested([main](bool& prevent) {
    prevent = true;  // the main window and its page live for the whole run
    main.hide();
  });
}

}  // namespace zizo
