#pragma once
#include "host/app/app.h"

namespace zizo {

// The run loop's events: a reopen shows and focuses the main window; the exit paths end the run.
void handle_run_event(host::AppHandle& app, host::RunEvent& event);

}  // namespace zizo
