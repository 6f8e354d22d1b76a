/*
 * Implements the "event" commands for the window that made the call. listen and unlisten go to
 * that window's WindowHost, and emit goes through AppHandle to the listening pages. The calling
 * window is looked up from the invocation's window label on every call, so the plug-in keeps no
 * state of its own. One event name, kExitSettledEvent, is caught in emit and reported to the app
 * core instead of being sent to pages.
 */
#include "host/plugins/core/event_plugin.h"

#include "host/app/app_core.h"
#include "host/app/command_plugin.h"
#include "host/window/window_host.h"

namespace host {
namespace {

class EventPlugin final : public CommandPlugin<EventPlugin> {
 public:
  std::string name() const override { return "event"; }

 private:
  friend CommandPlugin;

  // The calling window's listeners.
  static WindowHost* caller(AppHandle& app, const Invocation& call) {
    return app.get_window(call.from.window_label).host();
  }

  void listen(AppHandle& app, Invocation& call, Responder& reply) {
    auto event = string_arg(call, "event");
    if (!event) return reply.reject(event.error());
    // A null host means the label names no window, and listen rejects the call.
    WindowHost* self = caller(app, call);
    if (!self) return reply.reject("window not found");
    reply.resolve(self->listen(*event));
  }

  void unlisten(AppHandle& app, Invocation& call, Responder& reply) {
    auto event = string_arg(call, "event");
    // Both arguments are read before either is checked, so when both are bad the "event" error is
    // the one reported.
    auto id = number_arg(call, "eventId");
    if (!event) return reply.reject(event.error());
    if (!id) return reply.reject(id.error());
    // With the calling window gone there is nothing to remove, so the call still answers null.
    if (WindowHost* self = caller(app, call)) self->unlisten(*event, static_cast<uint64_t>(*id));
    reply.resolve(nullptr);
  }

  void emit(AppHandle& app, Invocation& call, Responder& reply) {
    auto event = string_arg(call, "event");
    if (!event) return reply.reject(event.error());
    // A page's answer to the end of the run is for the host alone.
    if (*event == kExitSettledEvent) {
      core_of(app).page_settled(call.from.window_label);
      return reply.resolve(nullptr);
    }
    // A call without "payload" sends JSON null to the listeners.
    const json::value* payload = call.args.if_contains("payload");
    app.emit(*event, payload ? *payload : json::value(nullptr));
    reply.resolve(nullptr);
  }

  static constexpr Command kCommands[] = {
      {"listen", &EventPlugin::listen},
      {"unlisten", &EventPlugin::unlisten},
      {"emit", &EventPlugin::emit},
  };
};

}  // namespace

std::unique_ptr<Plugin> make_event_plugin() { return std::make_unique<EventPlugin>(); }

}  // namespace host
