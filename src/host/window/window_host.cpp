/*
 * Connects one native web-view window to its application site. open builds the native spec with
 * callbacks that hold only a weak reference to the host, so the native window does not keep its
 * host alive. on_message checks the invoke key, turns a page request into an Invocation routed
 * through the site, and carries replies back on the main thread. listen and emit track the page's
 * event listeners, and send_channel numbers channel messages per id. A lost page clears both the
 * listeners and the channel counters.
 */
#include "host/window/window_host.h"

#include <iostream>

#include "host/bridge/page_request.h"
#include "host/bridge/page_script.h"

namespace host {

WindowHost::WindowHost(std::weak_ptr<WindowSite> site, WindowConfig config)
    : site_(std::move(site)), config_(std::move(config)) {}

WindowHost::~WindowHost() = default;

std::expected<void, std::string> WindowHost::open() {
  auto site = site_.lock();
  // The site is held only weakly, so the application may be gone by now, and then no window opens.
  if (!site) return std::unexpected("application is gone");
  NativeWindowSpec spec;
  spec.config = config_;
  spec.page_url = site->page_url(config_.url);
  spec.init_script =
      page_script(config_.label, site->invoke_key(), site->backend().page_transport_script());
  spec.delegate = this;
  spec.icon = site->default_window_icon();
  // Each callback locks this weak pointer first, so a native event that arrives after the host is
  // destroyed does nothing.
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
    // Every handler runs, even after one has set prevent; the window closes only when none of them
    // did.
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
    if (auto s = self->site_.lock()) s->page_settled(self->config_.label);
  };
  spec.events.destroyed = [weak] {
    auto self = weak.lock();
    if (!self) return;
    if (auto s = self->site_.lock()) s->window_destroyed(*self);
  };
  auto native = site->backend().create_window(std::move(spec));
  if (!native) return std::unexpected(native.error());
  native_ = std::move(*native);
  return {};
}

SchemeResponse WindowHost::serve_scheme(const std::string& url) {
  auto site = site_.lock();
  if (!site) return {500, {{"Content-Type", "text/plain"}}, "no page files"};
  // Before native_ is set, the backend's local origin is used.
  return site->serve_scheme(url, native_ ? native_->origin() : site->backend().local_origin());
}

void WindowHost::on_message(const std::string& origin, std::string_view body,
                            std::function<void(std::string)> reply) {
  auto site = site_.lock();
  if (!site) return;
  PageRequest request = read_page_request(body, site->invoke_key(), kMaxMessageBytes);
  if (!request.keyed) {
    // Not one of our pages' requests: dropped without an answer.
    std::cerr << "bridge: dropped a request without the invoke key from " << origin << '\n';
    return;
  }
  Invocation call = std::move(request.call);
  call.from.window_label = config_.label;
  call.from.origin = origin;
  // local is true only when the sender's origin equals the native window's own origin.
  call.from.local = native_ && origin == native_->origin();
  std::weak_ptr<WindowSite> weak_site = site_;
  Responder responder =
      Responder::to_text([weak_site, reply = std::move(reply)](std::string text) mutable {
        auto s = weak_site.lock();
        if (!s) return;
        // The web view takes its answer on the main thread only.
        run_on_main(s->backend(), [reply = std::move(reply), text = std::move(text)]() mutable {
          reply(std::move(text));
        });
      });
  // A keyed request with a fault is rejected through the same responder, so the page still gets an
  // answer.
  if (!request.fault.empty()) {
    responder.reject("invalid request: " + request.fault);
    return;
  }
  invoke(std::move(call), std::move(responder));
}

void WindowHost::on_unread_message(const std::string& origin, const std::string& head,
                                   const std::string& fault,
                                   std::function<void(std::string)> reply) {
  auto site = site_.lock();
  if (!site) return;
  // An unreadable message gets a rejection only when its head still carries the invoke key; any
  // other is dropped without an answer.
  if (!head_carries_key(head, site->invoke_key())) {
    std::cerr << "bridge: dropped a request without the invoke key from " << origin << '\n';
    return;
  }
  Responder::to_text(std::move(reply)).reject("invalid request: " + fault);
}

void WindowHost::invoke(Invocation call, Responder reply) {
  auto site = site_.lock();
  if (!site) return;
  std::weak_ptr<WindowHost> weak = weak_from_this();
  call.channel_for = [weak](const json::value& arg) -> Channel {
    // A channel argument is {"__channel__": id}.
    const json::object* o = arg.if_object();
    if (!o || !o->if_contains("__channel__")) return {};
    const json::value& idv = o->at("__channel__");
    if (!idv.is_int64() && !idv.is_uint64()) return {};
    // A negative int64 id is cast to uint64, so -1 becomes 18446744073709551615.
    uint64_t id = idv.is_int64() ? static_cast<uint64_t>(idv.as_int64()) : idv.as_uint64();
    return Channel([weak, id](json::value message) {
      if (auto self = weak.lock()) self->send_channel(id, std::move(message));
    });
  };
  site->route(std::move(call), std::move(reply));
}

uint64_t WindowHost::listen(const std::string& event) {
  // Ids come from one counter shared by all events and it is never reset here, so an old id never
  // matches a new listener.
  uint64_t id = next_listener_++;
  listeners_[event].insert(id);
  return id;
}

void WindowHost::unlisten(const std::string& event, uint64_t id) {
  auto it = listeners_.find(event);
  if (it == listeners_.end()) return;
  it->second.erase(id);
  // Empty sets are erased because has_listener tests only the key; without this it would answer
  // true after the last unlisten.
  if (it->second.empty()) listeners_.erase(it);
}

bool WindowHost::has_listener(const std::string& event) const { return listeners_.contains(event); }

void WindowHost::emit(const std::string& event, const json::value& payload) {
  auto it = listeners_.find(event);
  if (it == listeners_.end()) return;
  // One message goes out per listener id, so two listeners on one event get the payload twice,
  // each with its own id.
  for (uint64_t id : it->second) {
    deliver(json::object{{"kind", "event"}, {"event", event}, {"id", id}, {"payload", payload}});
  }
}

void WindowHost::send_channel(uint64_t channel_id, json::value message) {
  auto site = site_.lock();
  if (!site) return;
  uint64_t index;
  {
    std::lock_guard lock(channel_mutex_);
    // The index counts from 0 for each channel id; page_lost clears the counters, so the next
    // page's messages start again at 0.
    index = channel_index_[channel_id]++;
  }
  json::object envelope{
      {"kind", "channel"}, {"id", channel_id}, {"index", index}, {"message", std::move(message)}};
  std::weak_ptr<WindowHost> weak = weak_from_this();
  // Posted in send order, so the page receives the messages in order.
  site->backend().post([weak, envelope = std::move(envelope)] {
    if (auto self = weak.lock()) self->deliver(envelope);
  });
}

void WindowHost::deliver(const json::object& message) {
  // A message that arrives before the native window exists is dropped.
  if (native_) native_->deliver(json::serialize(message));
}

}  // namespace host
