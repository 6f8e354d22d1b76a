/*
 * Implements the process commands restart and exit. Both answer null first and then act, so the
 * page gets its reply before the app goes.
 */
#include "host/plugins/process/process_plugin.h"

#include <cmath>
#include <limits>

#include "host/app/command_plugin.h"

namespace host {
namespace {

class ProcessPlugin final : public CommandPlugin<ProcessPlugin> {
 public:
  std::string name() const override { return "process"; }

 private:
  friend CommandPlugin;

  void restart(AppHandle& app, Invocation&, Responder& reply) {
    reply.resolve(nullptr);
    app.restart();
  }

  void exit(AppHandle& app, Invocation& call, Responder& reply) {
    // An absent or null code exits with 0.
    const json::value* v = call.args.if_contains("code");
    int code = 0;
    if (v && !v->is_null()) {
      // A double counts only without a fractional part, so 3.0 is accepted and 3.5 rejected.
      const bool integral = v->is_int64() || v->is_uint64() ||
                            (v->is_double() && std::trunc(v->as_double()) == v->as_double());
      const double n = v->is_number() ? v->to_number<double>() : 0.0;
      // The value must fit a signed 32-bit int; a uint64 of 4294967295 exceeds 2147483647 and is
      // rejected.
      if (!v->is_number() || !integral || n < std::numeric_limits<int32_t>::min() ||
          n > std::numeric_limits<int32_t>::max())
        return reply.reject(invalid_args(call, "code", "expected a 32-bit integer"));
      code = static_cast<int>(n);
    }
    reply.resolve(nullptr);
    app.exit(code);
  }

  static constexpr Command kCommands[] = {
      {"restart", &ProcessPlugin::restart},
      {"exit", &ProcessPlugin::exit},
  };
};

}  // namespace

std::unique_ptr<Plugin> make_process_plugin() { return std::make_unique<ProcessPlugin>(); }

}  // namespace host
