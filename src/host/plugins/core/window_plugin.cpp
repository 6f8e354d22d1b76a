/*
 * Implements the "window" commands as a table of compile-time handlers that all pass through
 * on_window. on_window picks the target window and rejects the call when that window is absent.
 * Each Op receives the resolved Window and answers the Responder itself. The answer() overloads
 * turn std::expected results into resolve or reject, and commands that only run a Window action
 * and report null share the done template.
 */
#include "host/plugins/core/window_plugin.h"

#include "host/app/command_plugin.h"

namespace host {
namespace {

// Operations on the calling window (or the window named by "label").
class WindowPlugin final : public CommandPlugin<WindowPlugin> {
 public:
  std::string name() const override { return "window"; }

 private:
  friend CommandPlugin;
  using Op = void (*)(const Window&, const Invocation&, const Responder&);

  template <Op op>
  void on_window(AppHandle& app, Invocation& call, Responder& reply) {
    // The target defaults to the caller's own window. A "label" argument replaces it only when it
    // is a string, so a label of any other type is ignored rather than rejected.
    std::string label = call.from.window_label;
    if (const json::value* l = call.args.if_contains("label"); l && l->is_string())
      label = std::string(l->as_string());
    Window window = app.get_window(label);
    if (!window) return reply.reject("window not found");
    op(window, call, reply);
  }

  static void answer(const Responder& reply, const std::expected<void, std::string>& done) {
    // A void result carries nothing to return, so success answers null.
    done ? reply.resolve(nullptr) : reply.reject(done.error());
  }

  static void answer(const Responder& reply, const std::expected<PhysicalSize, std::string>& size) {
    if (!size) return reply.reject(size.error());
    // The size goes back as an object with "width" and "height".
    reply.resolve(json::object{{"width", size->width}, {"height", size->height}});
  }

  // {"value": {"Logical": {"width": 350, "height": 330}}} or {"width", "height"}.
  static void set_size(const Window& w, const Invocation& call, const Responder& reply) {
    // Three shapes are accepted. The args themselves are the first candidate. An object "value"
    // replaces them, and an object "Logical" inside it replaces that.
    // {"value":{"Logical":{"width":350,"height":330}}} gives 350 by 330, and
    // {"width":350,"height":330} at top level gives the same.
    const json::object* size = &call.args;
    if (const json::value* v = call.args.if_contains("value"); v && v->is_object()) {
      size = &v->as_object();
      if (const json::value* lg = size->if_contains("Logical"); lg && lg->is_object())
        size = &lg->as_object();
    }
    const json::value* wv = size->if_contains("width");
    const json::value* hv = size->if_contains("height");
    if (!wv || !hv || !wv->is_number() || !hv->is_number())
      return reply.reject(invalid_args(call, "value", "expected a logical size"));
    // Integer and floating JSON numbers are both taken as double.
    answer(reply, w.set_size({wv->to_number<double>(), hv->to_number<double>()}));
  }

  static void outer_position(const Window& w, const Invocation&, const Responder& reply) {
    auto p = w.outer_position();
    if (!p) return reply.reject(p.error());
    reply.resolve(json::object{{"x", p->x}, {"y", p->y}});
  }

  static void close(const Window& w, const Invocation&, const Responder& reply) {
    // The answer is sent before close, so the reply goes out while the window that asked still
    // exists.
    reply.resolve(nullptr);
    w.close();
  }

  // A call that answers null once the window has done it.
  template <void (Window::*act)() const>
  static void done(const Window& w, const Invocation&, const Responder& reply) {
    (w.*act)();
    // The action returns nothing, so this answer cannot report a failure.
    reply.resolve(nullptr);
  }

  static constexpr Command kCommands[] = {
      {"set_size", &WindowPlugin::on_window<set_size>},
      {"hide", &WindowPlugin::on_window<done<&Window::hide>>},
      {"show", &WindowPlugin::on_window<done<&Window::show>>},
      {"close", &WindowPlugin::on_window<close>},
      {"destroy", &WindowPlugin::on_window<close>},
      {"start_dragging",
       &WindowPlugin::on_window<[](const Window& w, const Invocation&, const Responder& reply) {
         answer(reply, w.start_dragging());
       }>},
      {"toggle_maximize", &WindowPlugin::on_window<done<&Window::toggle_maximize>>},
      {"set_focus", &WindowPlugin::on_window<done<&Window::set_focus>>},
      {"is_visible",
       &WindowPlugin::on_window<[](const Window& w, const Invocation&, const Responder& reply) {
         // The visibility goes back as a bare JSON boolean.
         reply.resolve(w.is_visible());
       }>},
      {"inner_size",
       &WindowPlugin::on_window<[](const Window& w, const Invocation&, const Responder& reply) {
         answer(reply, w.inner_size());
       }>},
      {"outer_size",
       &WindowPlugin::on_window<[](const Window& w, const Invocation&, const Responder& reply) {
         answer(reply, w.outer_size());
       }>},
      {"outer_position", &WindowPlugin::on_window<outer_position>},
      {"scale_factor",
       &WindowPlugin::on_window<[](const Window& w, const Invocation&, const Responder& reply) {
         auto scale = w.scale_factor();
         if (!scale) return reply.reject(scale.error());
         reply.resolve(*scale);
       }>},
  };
};

}  // namespace

std::unique_ptr<Plugin> make_window_plugin() { return std::make_unique<WindowPlugin>(); }

}  // namespace host
