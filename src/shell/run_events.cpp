#include "shell/run_events.h"

#include "shell/placement.h"

namespace zizo {

void handle_run_event(host::AppHandle& app, host::RunEvent& event) {
  // A reopen (the program started again while running) shows and focuses the main window,
  // whether or not a window is visible. Every other run event is the host's.
  if (event.kind == host::RunEventKind::kReopen) show_window(app);
}

}  // namespace zizo
