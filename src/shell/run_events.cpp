#include "shell/run_events.h"

namespace zizo {

void handle_run_event(host::AppHandle& app, host::RunEvent& event) {
  if (event.kind == host::RunEventKind::kReopen) {
    if (host::Window main = app.get_window("main")) {
      main.show();
      main.set_focus();
    }
  }
}

}  // namespace zizo
