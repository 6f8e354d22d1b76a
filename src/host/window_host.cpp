#include "host/window_host.h"

#include <iostream>

#include "host/app_core.h"
#include "host/base/strict_json.h"
#include "host/page_server.h"

namespace host {
namespace {

constexpr std::size_t kMaxRequestBytes = kMaxMessageBytes;

// Whether the envelope's members read so far carry the invoke key.
bool carries_key(const StrictDocument& top, const std::string& invoke_key) {
  bool keyed = false;
  for (const auto& [name, value] : top.members)
    if (name == "key")
      keyed = !top.is_array && value.kind == StrictValue::Kind::kString && value.text == invoke_key;
  return keyed;
}

// Elements marked data-drag-region move the window. A primary press on the marked element itself
// starts a drag, a double press toggles maximize. A primary press inside a marked element drags
// too, unless it lands on a control or inside an element marked data-no-drag: those stay the
// page's. A press on a scroll bar scrolls instead. The listener sits on window in the capture
// phase, so it acts before the page's own handlers. The same script keeps the browser's context
// menu off the page.
constexpr const char* kDragRegionScript = R"js(
(() => {
  const meta = window.__ZIZO_META__;
  const call = (cmd) => {
    window.__ZIZO_POST__(JSON.stringify({ key: meta.key, cmd, args: {} })).catch(() => {});
  };
  const NO_DRAG = 'button, input, textarea, select, a, [data-no-drag]';
  // Whether the press is on a scroll bar of its target (or of the page, for the root).
  const onScrollBar = (e) => {
    const el = e.target;
    if (el === document.documentElement || el === document.body) {
      const root = document.documentElement;
      return e.clientX >= root.clientWidth || e.clientY >= root.clientHeight;
    }
    const style = getComputedStyle(el);
    const box = el.getBoundingClientRect();
    const x = e.clientX - box.left - el.clientLeft;
    const y = e.clientY - box.top - el.clientTop;
    const barWidth = el.offsetWidth - el.clientLeft - el.clientWidth - parseFloat(style.borderRightWidth);
    const barHeight = el.offsetHeight - el.clientTop - el.clientHeight - parseFloat(style.borderBottomWidth);
    return (barWidth > 0 && (x < 0 || x >= el.clientWidth)) || (barHeight > 0 && y >= el.clientHeight);
  };
  window.addEventListener('mousedown', (e) => {
    const t = e.target;
    if (e.button !== 0 || !(t instanceof Element)) return;
    if (t.hasAttribute('data-drag-region')) {
      if (onScrollBar(e)) return;
      if (e.detail === 2) call('plugin:window|toggle_maximize');
      else if (e.detail === 1) call('plugin:window|start_dragging');
      return;
    }
    if (t.closest(NO_DRAG) || !t.closest('[data-drag-region]') || onScrollBar(e)) return;
    e.preventDefault();
    call('plugin:window|start_dragging');
  }, true);
  // Our pages are no documents to navigate: no browser menu, except a text field's edit menu.
  // Asked for here, a native menu that is then refused would leave the web view waiting for it
  // to close, and the next press would go to that.
  window.addEventListener('contextmenu', (e) => {
    const t = e.target;
    const editable = t instanceof Element && (t.closest('textarea, input') || t.isContentEditable);
    if (!editable) e.preventDefault();
  }, true);
})();
)js";

// The script every page of our web views runs first: the window's label and the invoke key, the
// backend's transport (how the page posts a message and where native messages arrive), then the
// drag regions. host.js reads the metadata; page code never touches it directly.
std::string init_script(const std::string& label, const std::string& key,
                        const std::string& transport) {
  json::object meta{{"label", label}, {"key", key}};
  return "Object.defineProperty(window,'__ZIZO_META__',{value:Object.freeze(" +
         json::serialize(meta) + "),configurable:false,writable:false});" + transport + "\n" +
         kDragRegionScript;
}

}  // namespace

WindowHost::WindowHost(std::weak_ptr<AppCore> core, WindowConfig config)
    : core_(std::move(core)), config_(std::move(config)) {}

WindowHost::~WindowHost() = default;

std::expected<void, std::string> WindowHost::open() {
  auto core = core_.lock();
  if (!core) return std::unexpected("application is gone");
  NativeWindowSpec spec;
  spec.config = config_;
  spec.page_url = core->page_url(config_.url);
  spec.init_script =
      init_script(config_.label, core->invoke_key, core->backend->page_transport_script());
  spec.delegate = this;
  spec.icon = core->context.default_window_icon;
  std::weak_ptr<WindowHost> weak = weak_from_this();
  spec.events.moved = [weak](PhysicalPosition p) {
    if (auto self = weak.lock())
      for (auto& h : self->moved_handlers) h(p);
  };
  spec.events.close_requested = [weak] {
    auto self = weak.lock();
    if (!self) return;
    bool prevent = false;
    for (auto& h : self->close_handlers) h(prevent);
    if (!prevent && self->native_) self->native_->close();
  };
  spec.events.page_lost = [weak] {
    auto self = weak.lock();
    if (!self) return;
    // The page that listened is gone; the one loaded next listens anew.
    self->listeners_.clear();
    {
      std::lock_guard lock(self->channel_mutex_);
      self->channel_index_.clear();
    }
    // A run that is ending waits for this page no longer.
    if (auto c = self->core_.lock()) c->page_settled(self->config_.label);
  };
  spec.events.destroyed = [weak] {
    auto self = weak.lock();
    if (!self) return;
    if (auto c = self->core_.lock()) c->remove_window(self.get());
  };
  auto native = core->backend->create_window(std::move(spec));
  if (!native) return std::unexpected(native.error());
  native_ = std::move(*native);
  return {};
}

SchemeResponse WindowHost::serve_scheme(const std::string& url) {
  auto core = core_.lock();
  if (core && is_asset_url(url)) return core->asset_protocol->serve(url);
  if (!core || !core->context.page_files)
    return {500, {{"Content-Type", "text/plain"}}, "no page files"};
  return serve_page_file(*core->context.page_files, url,
                         native_ ? native_->origin() : core->backend->local_origin());
}

void WindowHost::on_message(const std::string& origin, std::string_view body,
                            std::function<void(std::string)> reply) {
  auto core = core_.lock();
  if (!core) return;
  // A request the shell cannot take still gets an error when it carries the invoke key; only
  // a request that does not is dropped. A request larger than the bound is never parsed whole.
  std::string fault;
  json::value parsed;
  if (body.size() > kMaxRequestBytes) {
    fault = message_too_large();
  } else {
    json::error_code ec;
    json::parse_options options;
    options.max_depth = kMaxJsonDepth;
    parsed = json::parse(body, ec, {}, options);
    if (ec) parsed = nullptr;
  }
  json::object* msg = parsed.if_object();
  bool keyed = false;
  if (msg) {
    const json::string* key = msg->if_contains("key") ? msg->at("key").if_string() : nullptr;
    keyed = key && *key == core->invoke_key;
  } else {
    // The envelope's members up to the fault (the page sends the key first); of a request over
    // the bound, only its beginning.
    auto scan = parse_strict(body.substr(0, fault.empty() ? kMaxRequestBytes : kMessageHeadBytes));
    if (fault.empty()) fault = scan ? "not a JSON object" : scan.error().message;
    keyed = carries_key(scan ? *scan : scan.error().seen, core->invoke_key);
  }
  if (!keyed) {
    // Not one of our pages' requests: dropped without an answer.
    std::cerr << "bridge: dropped a request without the invoke key from " << origin << '\n';
    return;
  }
  const json::string* cmd = msg && msg->if_contains("cmd") ? msg->at("cmd").if_string() : nullptr;
  Invocation call;
  call.cmd = cmd ? std::string(*cmd) : std::string();
  if (json::value* args = msg ? msg->if_contains("args") : nullptr; args && args->is_object())
    call.args = std::move(args->as_object());
  call.from.window_label = config_.label;
  call.from.origin = origin;
  call.from.local = native_ && origin == native_->origin();
  std::weak_ptr<AppCore> weak_core = core_;
  Responder responder =
      Responder::to_text([weak_core, reply = std::move(reply)](std::string text) mutable {
        auto c = weak_core.lock();
        if (!c) return;
        // The web view takes its answer on the main thread only.
        if (c->backend->is_main_thread()) {
          reply(std::move(text));
        } else {
          c->backend->post([reply = std::move(reply), text = std::move(text)]() mutable {
            reply(std::move(text));
          });
        }
      });
  if (!fault.empty()) {
    responder.reject("invalid request: " + fault);
    return;
  }
  if (!cmd) {
    responder.reject("invalid request: missing cmd");
    return;
  }
  invoke(std::move(call), std::move(responder));
}

void WindowHost::on_unread_message(const std::string& origin, const std::string& head,
                                   const std::string& fault,
                                   std::function<void(std::string)> reply) {
  auto core = core_.lock();
  if (!core) return;
  auto scan = parse_strict(std::string_view(head).substr(0, kMessageHeadBytes));
  if (!carries_key(scan ? *scan : scan.error().seen, core->invoke_key)) {
    std::cerr << "bridge: dropped a request without the invoke key from " << origin << '\n';
    return;
  }
  Responder::to_text(std::move(reply)).reject("invalid request: " + fault);
}

void WindowHost::invoke(Invocation call, Responder reply) {
  auto core = core_.lock();
  if (!core) return;
  std::weak_ptr<WindowHost> weak = weak_from_this();
  call.channel_for = [weak](const json::value& arg) -> Channel {
    // A channel argument is {"__channel__": id}.
    const json::object* o = arg.if_object();
    if (!o || !o->if_contains("__channel__")) return {};
    const json::value& idv = o->at("__channel__");
    if (!idv.is_int64() && !idv.is_uint64()) return {};
    uint64_t id = idv.is_int64() ? static_cast<uint64_t>(idv.as_int64()) : idv.as_uint64();
    return Channel([weak, id](json::value message) {
      if (auto self = weak.lock()) self->send_channel(id, std::move(message));
    });
  };
  const AccessAuthority& authority = *core->context.authority;
  AppHandle handle(core);
  if (call.cmd.starts_with("plugin:")) {
    auto scopes = authority.resolve(call.from, call.cmd);
    if (!scopes) {
      reply.reject(scopes.error());
      return;
    }
    call.scopes = std::move(*scopes);
    Plugin* plugin = handle.plugin(std::string(call.plugin_module()));
    if (!plugin || call.plugin_command().empty() || !plugin->handle(handle, call, reply)) {
      // An admitted operation that no module takes is named by its command alone.
      reply.reject(command_not_found(call.plugin_command()));
    }
    return;
  }
  if (auto ok = authority.allow_app_command(call.from, call.cmd); !ok) {
    reply.reject(ok.error());
    return;
  }
  if (!core->handler || !core->handler(handle, call, reply))
    reply.reject(command_not_found(call.cmd));
}

bool WindowHost::on_main() const {
  auto core = core_.lock();
  return core && core->backend->is_main_thread();
}

void WindowHost::post(std::function<void()> task) const {
  if (auto core = core_.lock()) core->backend->post(std::move(task));
}

void WindowHost::post_or_run(std::function<void()> task) const {
  if (on_main()) {
    task();
  } else {
    post(std::move(task));
  }
}

uint64_t WindowHost::listen(const std::string& event) {
  uint64_t id = next_listener_++;
  listeners_[event].insert(id);
  return id;
}

void WindowHost::unlisten(const std::string& event, uint64_t id) {
  auto it = listeners_.find(event);
  if (it == listeners_.end()) return;
  it->second.erase(id);
  if (it->second.empty()) listeners_.erase(it);
}

bool WindowHost::has_listener(const std::string& event) const { return listeners_.contains(event); }

void WindowHost::emit(const std::string& event, const json::value& payload) {
  auto it = listeners_.find(event);
  if (it == listeners_.end()) return;
  for (uint64_t id : it->second) {
    deliver(json::object{{"kind", "event"}, {"event", event}, {"id", id}, {"payload", payload}});
  }
}

void WindowHost::send_channel(uint64_t channel_id, json::value message) {
  auto core = core_.lock();
  if (!core) return;
  uint64_t index;
  {
    std::lock_guard lock(channel_mutex_);
    index = channel_index_[channel_id]++;
  }
  json::object envelope{
      {"kind", "channel"}, {"id", channel_id}, {"index", index}, {"message", std::move(message)}};
  std::weak_ptr<WindowHost> weak = weak_from_this();
  // Posted in send order, so the page receives the messages in order.
  core->backend->post([weak, envelope = std::move(envelope)] {
    if (auto self = weak.lock()) self->deliver(envelope);
  });
}

void WindowHost::deliver(const json::object& message) {
  if (native_) native_->deliver(json::serialize(message));
}

}  // namespace host
