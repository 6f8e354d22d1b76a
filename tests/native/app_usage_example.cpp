// The usage example at the top of host/app/app.h, line for line, so that it is built with the
// tests and keeps to the real API. Never called.
#include <memory>

#include "host/app/app.h"
#include "host/base/fatal.h"
#include "host/plugins/sql/sql_plugin.h"
#include "shell/dispatcher.h"
#include "shell/run_events.h"
#include "shell/setup_hook.h"
#include "sound/sound_state.h"

namespace {

using zizo::dispatch_command;
using zizo::handle_run_event;
using zizo::setup_hook;
using zizo::SoundState;

[[maybe_unused]] void app_usage_example(host::AppContext context,
                                        std::unique_ptr<host::Backend> backend) {
  host::AppBuilder builder;
  builder.plugin(std::make_unique<host::sql::SqlPlugin>())
      .emplace<SoundState>(true)
      .invoke_handler(dispatch_command)
      .setup(setup_hook);
  auto app = std::move(builder).build(std::move(context), std::move(backend));
  if (!app) host::fatal(app.error());
  (*app)->run(handle_run_event);  // never returns
}

}  // namespace
