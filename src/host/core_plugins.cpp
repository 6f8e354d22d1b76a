/*
 * Implements the three core plug-ins and the argument helpers that plug-ins share. Each handle()
 * reads the command after the '|' in call.cmd, settles the Responder and returns true, or returns
 * false for a command it does not know. string_arg, number_arg and bool_arg look a key up in
 * call.args and turn a missing or wrongly typed value into the invalid_args message.
 * make_core_plugins returns new event, window and app instances, in that order.
 */
#include "host/core_plugins.h"

#include "host/app_core.h"
#include "host/window_host.h"

namespace host {

std::string invalid_args(const Invocation& call, std::string_view key, std::string_view reason) {
  // Names the plug-in command when cmd has a '|', else the whole cmd. For "plugin:window|set_size"
  // and key "value" the message reads "invalid args `value` for command `set_size`: …".
  return "invalid args `" + std::string(key) + "` for command `" +
         std::string(call.plugin_command().empty() ? std::string_view(call.cmd)
                                                   : call.plugin_command()) +
         "`: " + std::string(reason);
}

namespace {

const json::value* find_arg(const Invocation& call, std::string_view key) {
  return call.args.if_contains(key);
}

std::string missing(const Invocation& call, std::string_view key) {
  // The reason repeats the command and key. For "plugin:event|listen" without "event" it reads
  // "invalid args `event` for command `listen`: command listen missing required key event".
  return invalid_args(call, key,
                      "command " + std::string(call.plugin_command()) + " missing required key " +
                          std::string(key));
}

}  // namespace

std::expected<std::string, std::string> string_arg(const Invocation& call, std::string_view key) {
  const json::value* v = find_arg(call, key);
  if (!v) return std::unexpected(missing(call, key));
  if (!v->is_string()) return std::unexpected(invalid_args(call, key, "expected a string"));
  return std::string(v->as_string());
}

std::expected<double, std::string> number_arg(const Invocation& call, std::string_view key) {
  const json::value* v = find_arg(call, key);
  if (!v) return std::unexpected(missing(call, key));
  if (!v->is_number()) return std::unexpected(invalid_args(call, key, "expected a number"));
  // Any JSON number, whole or fractional, is returned as a double.
  return v->to_number<double>();
}

std::expected<bool, std::string> bool_arg(const Invocation& call, std::string_view key) {
  const json::value* v = find_arg(call, key);
  if (!v) return std::unexpected(missing(call, key));
  if (!v->is_bool()) return std::unexpected(invalid_args(call, key, "expected a boolean"));
  return v->as_bool();
}

namespace {

class EventPlugin final : public Plugin {
 public:
  std::string name() const override { return "event"; }
  bool handle(AppHandle& app, Invocation& call, Responder reply) override {
    auto command = call.plugin_command();
    // The calling window is looked up before the command is matched. It may be null, which listen
    // rejects and unlisten ignores.
    auto self = app.core()->find_window(call.from.window_label);
    if (command == "listen") {
      auto event = string_arg(call, "event");
      // An argument error is reported before a missing window.
      if (!event) return reply.reject(event.error()), true;
      if (!self) return reply.reject("window not found"), true;
      reply.resolve(self->listen(*event));
      return true;
    }
    if (command == "unlisten") {
      auto event = string_arg(call, "event");
      auto id = number_arg(call, "eventId");
      if (!event) return reply.reject(event.error()), true;
      if (!id) return reply.reject(id.error()), true;
      // When the calling window is gone there is nothing to remove, and unlisten still resolves.
      if (self) self->unlisten(*event, static_cast<uint64_t>(*id));
      reply.resolve(nullptr);
      return true;
    }
    if (command == "emit") {
      auto event = string_arg(call, "event");
      if (!event) return reply.reject(event.error()), true;
      // A page's answer to the end of the run is for the shell alone.
      if (*event == kExitSettledEvent) {
        // The event is not passed to app.emit, so no listener sees it; the core is told which
        // window settled.
        app.core()->page_settled(call.from.window_label);
        reply.resolve(nullptr);
        return true;
      }
      const json::value* payload = call.args.if_contains("payload");
      // A missing payload is emitted as JSON null.
      app.emit(*event, payload ? *payload : json::value(nullptr));
      reply.resolve(nullptr);
      return true;
    }
    return false;
  }
};

// Operations on the calling window (or the window named by "label").
class WindowPlugin final : public Plugin {
 public:
  std::string name() const override { return "window"; }
  bool handle(AppHandle& app, Invocation& call, Responder reply) override {
    // A string "label" argument points the operation at another window. A label that is not a
    // string is ignored, and the caller's window is used.
    std::string label = call.from.window_label;
    if (const json::value* l = call.args.if_contains("label"); l && l->is_string())
      label = std::string(l->as_string());
    auto host = app.core()->find_window(label);
    auto command = call.plugin_command();
    static constexpr std::string_view kKnown[] = {
        "set_size",        "hide",         "show",       "close",      "start_dragging",
        "toggle_maximize", "set_focus",    "is_visible", "inner_size", "outer_size",
        "outer_position",  "scale_factor", "destroy"};
    // Unknown commands return false before the window is checked, so they are never answered with
    // "window not found".
    if (std::find(std::begin(kKnown), std::end(kKnown), command) == std::end(kKnown)) return false;
    if (!host || !host->native()) return reply.reject("window not found"), true;
    NativeWindow& w = *host->native();
    if (command == "set_size") {
      // {"value": {"Logical": {"width": 350, "height": 330}}} or {"width", "height"}.
      const json::object* size = &call.args;
      if (const json::value* v = call.args.if_contains("value"); v && v->is_object()) {
        size = &v->as_object();
        if (const json::value* lg = size->if_contains("Logical"); lg && lg->is_object())
          size = &lg->as_object();
      }
      // The size is read from value.Logical, else from value, else from the args themselves:
      // {"value":{"width":3,"height":4}} gives 3 by 4.
      const json::value* wv = size->if_contains("width");
      const json::value* hv = size->if_contains("height");
      if (!wv || !hv || !wv->is_number() || !hv->is_number())
        return reply.reject(invalid_args(call, "value", "expected a logical size")), true;
      auto ok = w.set_size({wv->to_number<double>(), hv->to_number<double>()});
      return ok ? reply.resolve(nullptr) : reply.reject(ok.error()), true;
    }
    if (command == "hide") return w.hide(), reply.resolve(nullptr), true;
    if (command == "show") return w.show(), reply.resolve(nullptr), true;
    if (command == "set_focus") return w.focus(), reply.resolve(nullptr), true;
    // The reply is sent before close(), so the page gets its answer before the window goes.
    if (command == "close" || command == "destroy") return reply.resolve(nullptr), w.close(), true;
    if (command == "toggle_maximize") return w.toggle_maximize(), reply.resolve(nullptr), true;
    if (command == "start_dragging") {
      auto ok = w.start_dragging();
      return ok ? reply.resolve(nullptr) : reply.reject(ok.error()), true;
    }
    if (command == "is_visible") return reply.resolve(w.is_visible()), true;
    if (command == "scale_factor") return reply.resolve(w.scale_factor()), true;
    if (command == "outer_position") {
      auto p = w.outer_position();
      if (!p) return reply.reject(p.error()), true;
      return reply.resolve(json::object{{"x", p->x}, {"y", p->y}}), true;
    }
    // Only inner_size and outer_size get this far; every other known command returned above.
    auto s = command == "inner_size" ? w.inner_size() : w.outer_size();
    if (!s) return reply.reject(s.error()), true;
    reply.resolve(json::object{{"width", s->width}, {"height", s->height}});
    return true;
  }
};

class AppInfoPlugin final : public Plugin {
 public:
  std::string name() const override { return "app"; }
  bool handle(AppHandle& app, Invocation& call, Responder reply) override {
    auto command = call.plugin_command();
    if (command == "version") return reply.resolve(json::string(app.version())), true;
    if (command == "name") return reply.resolve(json::string(app.product_name())), true;
    if (command == "identifier") return reply.resolve(json::string(app.identifier())), true;
    // kShellVersion is this shell's version, not the application's, which "version" answers.
    if (command == "toolkit_version") return reply.resolve(json::string(kShellVersion)), true;
    return false;
  }
};

}  // namespace

// Each call builds new plug-ins; the caller owns them.
std::vector<std::unique_ptr<Plugin>> make_core_plugins() {
  std::vector<std::unique_ptr<Plugin>> out;
  out.push_back(std::make_unique<EventPlugin>());
  out.push_back(std::make_unique<WindowPlugin>());
  out.push_back(std::make_unique<AppInfoPlugin>());
  return out;
}

}  // namespace host
