// The e2e test host: the program's real start-up on the headless backend, with each window's
// page and bridge served to Chromium over loopback, and a control endpoint through which the
// tests act as the user and the desktop (tray, shortcut, monitors, notifications, dialogs).
//
// Every window label gets its own listening socket, so each page has an origin of its own. All
// requests must carry a random token (a query on the first page load, then a cookie; the
// control endpoint takes it as the X-Zizo-Token header). All backend work is handed to the main
// thread, which is the only thread the backend may be used from.
//
// stdout carries exactly one line, `ZIZO_TEST_HOST {"control":…,"token":…}`; after it, anything
// the program writes to stdout goes to stderr.
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "../support/loopback_server.h"
#include "host/app/app.h"
#include "host/app/app_core.h"
#include "host/backend/headless/headless_backend.h"
#include "host/base/fatal.h"
#include "host/base/json.h"
#include "host/run/main_thread.h"
#include "main/program.h"
#include "shell/run_events.h"

namespace {

namespace json = host::json;
using test_http::Connection;
using test_http::Request;
using test_http::Response;

// How long invoke waits for the main thread to answer one bridge call before it replies 504; a
// later answer only settles a promise whose future nobody reads any more.
constexpr auto kBridgeAnswerWait = std::chrono::seconds(120);
// After this many idle milliseconds, an open event stream writes a ": keep-alive" comment line,
// which EventSource ignores, so a quiet stream still sends bytes.
constexpr int kStreamKeepAliveMs = 15000;

// Makes a 32-character lowercase hex string from one random_device draw per character; the same
// value is the secret for every window server and for the control endpoint.
std::string random_token() {
  std::random_device device;  // /dev/urandom
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 32; ++i) token += kHex[device() % 16];
  return token;
}

// Every JSON reply of this host is marked no-store, so the browser never answers a bridge or
// control call from its cache.
Response json_response(int status, const json::value& value) {
  return {status,
          {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}},
          json::serialize(value)};
}

// Both servers send this before looking at the path, so a request without the token learns nothing
// about which routes exist.
Response forbidden() { return test_http::text_response(403, "forbidden\n"); }

// The pages' transport in Chromium: each window's page posts to its own server and reads what
// the native side delivers from that server's event stream.
constexpr const char* kPageTransport = R"js(
(() => {
  Object.defineProperty(window, '__ZIZO_POST__', {
    value: (text) =>
      fetch('/__zizo/invoke', {
        method: 'POST',
        credentials: 'same-origin',
        headers: { 'Content-Type': 'application/json' },
        body: text,
      }).then((response) => response.text()),
    configurable: false,
    writable: false,
  });
  const source = new EventSource('/__zizo/events', { withCredentials: true });
  source.onmessage = (e) => {
    if (window.__ZIZO_DELIVER__) window.__ZIZO_DELIVER__(e.data);
    else (window.__ZIZO_PENDING__ ||= []).push(e.data);
  };
})();
)js";

// ---------------------------------------------------------------------------------------------
// Event streams: what the native side delivers to a window's page, fanned out to every open
// stream of that window. Messages delivered while no stream is open wait for the next one, as
// the web view queues script sent before its page is ready.
// ---------------------------------------------------------------------------------------------

class EventHub {
 public:
  // One open event stream's mailbox: messages queue under its own mutex, and the eventfd counter
  // is raised so the stream's thread, waiting on that descriptor, wakes up.
  struct Subscriber {
    std::mutex mutex;
    std::deque<std::string> queue;
    // Nonblocking, so take can read it even when nothing was pushed, without stalling the hub's
    // lock.
    test_http::Fd wake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    void push(std::string message) {
      {
        std::lock_guard lock(mutex);
        queue.push_back(std::move(message));
      }
      // Adds one to the eventfd counter; several pushes before the next take coalesce into a
      // single wake, and the queue still holds each message, so the result of the write is not
      // needed.
      const uint64_t one = 1;
      [[maybe_unused]] auto n = ::write(wake.get(), &one, sizeof one);
    }
    std::deque<std::string> take() {
      uint64_t count;
      // Reading resets the eventfd counter to zero, so the next wait blocks until a new push; on a
      // zero counter the nonblocking read just fails, and the queue is drained anyway.
      [[maybe_unused]] auto n = ::read(wake.get(), &count, sizeof count);
      std::lock_guard lock(mutex);
      // Swaps in an empty deque, so the caller gets all queued messages in order and anything
      // pushed afterwards waits for the next take.
      return std::exchange(queue, {});
    }
  };

  // Any thread.
  void publish(const std::string& message) {
    // The hub lock is held across the whole fan-out, so a stream that subscribes or unsubscribes
    // concurrently sees a message either parked or in its queue, never half delivered.
    std::lock_guard lock(mutex_);
    // With no open stream, messages park in arrival order until subscribe hands them on.
    if (subscribers_.empty()) {
      parked_.push_back(message);
      return;
    }
    for (auto& s : subscribers_) s->push(message);
  }

  // A new stream first receives every parked message, then later publishes; both happen under the
  // hub lock, so nothing can slip in between and reorder them.
  std::shared_ptr<Subscriber> subscribe() {
    auto s = std::make_shared<Subscriber>();
    std::lock_guard lock(mutex_);
    for (auto& m : parked_) s->push(std::move(m));
    parked_.clear();
    subscribers_.push_back(s);
    return s;
  }

  // A stream closed: what it had not sent waits for the next stream, unless another stream of
  // the window is open (that one got the same messages already).
  void unsubscribe(const std::shared_ptr<Subscriber>& s) {
    std::lock_guard lock(mutex_);
    // If another stream of the window stays open, it already holds the same messages, so this
    // stream's unsent ones are simply dropped.
    std::erase(subscribers_, s);
    if (!subscribers_.empty()) return;
    // While a stream is open nothing is parked, so the unsent messages are the oldest ones and go
    // to the front, ahead of anything published after this point.
    auto unsent = s->take();
    parked_.insert(parked_.begin(), std::make_move_iterator(unsent.begin()),
                   std::make_move_iterator(unsent.end()));
  }

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<Subscriber>> subscribers_;
  std::deque<std::string> parked_;
};

// Writes one server-sent event; a line break in the text starts another data line.
std::string sse_frame(std::string_view text) {
  // Example: "a\nb" becomes "data: a\ndata: b\n\n", and EventSource joins the data lines back with
  // a line break; an empty text gives a single "data: " line.
  std::string out;
  size_t start = 0;
  for (;;) {
    const size_t nl = text.find('\n', start);
    out += "data: ";
    // Takes the text up to the next line break, or the rest of the text on the last pass.
    out += text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    out += '\n';
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  // The blank line ends the event, and only then does the browser dispatch it.
  out += '\n';
  return out;
}

// ---------------------------------------------------------------------------------------------
// JSON argument helpers for the control endpoint.
// ---------------------------------------------------------------------------------------------

std::expected<int64_t, std::string> int_arg(const json::object& args, std::string_view key) {
  // Takes any JSON number holding a whole value: int64 as is, uint64 if it fits in int64, and a
  // double only without a fraction and within the bound that keeps the cast defined, so 3.0 gives
  // 3 but 3.5 or 1e20 is an error; a missing key is an error too.
  const json::value* v = args.if_contains(key);
  if (v && v->is_int64()) return v->as_int64();
  if (v && v->is_uint64() && v->as_uint64() <= INT64_MAX)
    return static_cast<int64_t>(v->as_uint64());
  if (v && v->is_double() && std::trunc(v->as_double()) == v->as_double() &&
      std::abs(v->as_double()) < 9e15)
    return static_cast<int64_t>(v->as_double());
  return std::unexpected("`" + std::string(key) + "` must be an integer");
}

std::expected<double, std::string> number_arg(const json::object& args, std::string_view key) {
  const json::value* v = args.if_contains(key);
  // to_number converts either integer form to double, so 2 and 2.0 both give 2.0.
  if (v && (v->is_int64() || v->is_uint64() || v->is_double())) return v->to_number<double>();
  return std::unexpected("`" + std::string(key) + "` must be a number");
}

std::expected<std::string, std::string> string_arg(const json::object& args, std::string_view key) {
  const json::value* v = args.if_contains(key);
  if (v && v->is_string()) return std::string(v->as_string());
  return std::unexpected("`" + std::string(key) + "` must be a string");
}

// A string or null.
std::expected<std::optional<std::string>, std::string> nullable_string_arg(const json::object& args,
                                                                           std::string_view key) {
  const json::value* v = args.if_contains(key);
  // A key set to null gives nullopt, while a missing key is an error, so callers must send null
  // explicitly.
  if (v && v->is_null()) return std::nullopt;
  if (v && v->is_string()) return std::string(v->as_string());
  return std::unexpected("`" + std::string(key) + "` must be a string or null");
}

const char* kind_name(host::MenuItemSpec::Kind kind) {
  switch (kind) {
    case host::MenuItemSpec::Kind::kNormal:
      return "normal";
    case host::MenuItemSpec::Kind::kCheck:
      return "check";
    case host::MenuItemSpec::Kind::kSeparator:
      return "separator";
    case host::MenuItemSpec::Kind::kSubmenu:
      return "submenu";
    case host::MenuItemSpec::Kind::kPredefined:
      return "predefined";
  }
  // Reached only for a value outside the listed enumerators.
  return "normal";
}

// Recursive; the "items" key appears only on entries that have children, so leaf entries carry no
// "items" key.
json::array menu_json(const std::vector<host::MenuItemSpec>& items) {
  json::array out;
  for (const auto& item : items) {
    json::object o{{"kind", kind_name(item.kind)},
                   {"id", item.id},
                   {"text", item.text},
                   {"enabled", item.enabled},
                   {"checked", item.checked},
                   {"accelerator", item.accelerator}};
    if (!item.items.empty()) o["items"] = menu_json(item.items);
    out.push_back(std::move(o));
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// The host
// ---------------------------------------------------------------------------------------------

class TestHost {
 public:
  TestHost(host::HeadlessBackend& backend, std::string token)
      : backend_(backend), token_(std::move(token)) {}

  // key_ is served to pages by /__zizo/meta, and app_ is used by the emit, reopen, exit-code and
  // quit ops.
  void attach(host::AppHandle app) {
    app_ = std::move(app);
    key_ = host::core_of(app_).invoke_key();
  }

  // Main thread, while the window is being made: the window's origin, its server started on
  // first use of the label (a window made again under the same label keeps its origin).
  std::string origin_for_window(const std::string& label) {
    // One server per label, kept in windows_ for the life of the host, so a window made again
    // under a label gets the same origin and hub, and messages parked for the old page reach the
    // new page's stream.
    auto it = windows_.find(label);
    if (it == windows_.end()) {
      auto hub = std::make_shared<EventHub>();
      // The handler runs on connection threads and captures the label and the hub by value, so it
      // never reads windows_, which belongs to the main thread.
      auto server = test_http::LoopbackServer::start(
          [this, label, hub](Connection& c, Request& r) { serve_window(label, *hub, c, r); });
      if (!server) host::fatal("test host: cannot serve window `" + label + "`: " + server.error());
      std::string origin = (*server)->origin();
      it = windows_.emplace(label, WindowServer{std::move(*server), hub, origin}).first;
    }
    // The window object is complete once the current task ends: then forward what it delivers,
    // starting with anything it already delivered.
    backend_.post([this, label, hub = it->second.hub] {
      host::HeadlessWindow* w = backend_.window(label);
      if (!w || w->on_deliver) return;
      // Replays what the window delivered before the hook existed, in order, so the first page
      // load misses nothing.
      for (const auto& m : w->delivered()) hub->publish(m);
      w->on_deliver = [hub](const std::string& m) { hub->publish(m); };
    });
    return it->second.origin;
  }

  // Started once from main; the returned origin goes into the start-up line the tests read.
  std::expected<std::string, std::string> start_control() {
    auto server = test_http::LoopbackServer::start(
        [this](Connection& c, Request& r) { serve_control(c, r); });
    if (!server) return std::unexpected(server.error());
    control_ = std::move(*server);
    return control_->origin();
  }

 private:
  // Keeping the server object here keeps its socket listening while the host lives.
  struct WindowServer {
    std::unique_ptr<test_http::LoopbackServer> server;
    std::shared_ptr<EventHub> hub;
    std::string origin;
  };

  // Runs `task` on the main thread and waits for its result (only connection threads use it).
  template <class F>
  auto on_main(F task) -> decltype(task()) {
    // The task's captures by reference stay valid because the calling connection thread blocks
    // until the main thread has run it.
    return host::run_on_main_and_wait(backend_, task);
  }

  // --- the window servers --------------------------------------------------------------------

  enum class TokenFrom { kNone, kQuery, kCookie };
  // The cookie is checked first, so a request that carries both the cookie and the query reports
  // kCookie and gets no new Set-Cookie.
  TokenFrom token_from(const Request& r) const {
    if (auto cookie = r.header("cookie")) {
      if (auto t = test_http::cookie_value(*cookie, "zizo_token");
          t && test_http::same_secret(*t, token_))
        return TokenFrom::kCookie;
    }
    if (auto t = test_http::query_param(r.query, "zizo_token");
        t && test_http::same_secret(*t, token_))
      return TokenFrom::kQuery;
    return TokenFrom::kNone;
  }

  void serve_window(const std::string& label, EventHub& hub, Connection& c, Request& r) {
    // The token is checked before the path, so every route, the event stream included, needs it.
    const TokenFrom from = token_from(r);
    if (from == TokenFrom::kNone) {
      c.send(forbidden());
      return;
    }
    Response response;
    // The event stream is handled before the common response because it writes its own status line
    // and keeps the connection open; it therefore never gets the Set-Cookie added below.
    if (r.path == "/__zizo/events") {
      if (r.method != "GET") {
        c.send(test_http::text_response(405, "method not allowed\n"));
        return;
      }
      stream_events(hub, c);
      return;
    }
    if (r.path == "/__zizo/invoke") {
      response = r.method == "POST" ? invoke(label, r)
                                    : test_http::text_response(405, "method not allowed\n");
    } else if (r.path == "/__zizo/meta") {
      // Gives the page its window label and the bridge's invoke key read from the app core in
      // attach.
      response = r.method == "GET"
                     ? json_response(200, json::object{{"label", label}, {"key", key_}})
                     : test_http::text_response(405, "method not allowed\n");
    } else if (r.target.starts_with("/__zizo/asset/")) {
      // The asset scheme of the window's web view: "/__zizo/asset/<path>" stands for
      // "asset://localhost/<path>".
      response = r.method == "GET" ? asset(label, r.target.substr(13))
                                   : test_http::text_response(405, "method not allowed\n");
    } else if (r.path.starts_with("/__zizo/")) {
      // Unknown /__zizo/ paths stop here and are never passed on as page requests.
      response = test_http::text_response(404, "not found\n");
    } else if (r.method != "GET") {
      response = test_http::text_response(405, "method not allowed\n");
    } else {
      // Any other GET is the window's own page content, asked from the backend.
      response = page(label, r);
    }
    // Only a token taken from the query sets the cookie; the page's later fetch and EventSource
    // calls carry no query and pass on this cookie alone.
    if (from == TokenFrom::kQuery)
      response.headers.emplace_back("Set-Cookie",
                                    "zizo_token=" + token_ + "; HttpOnly; SameSite=Strict; Path=/");
    c.send(response);
  }

  // Maps the browser's target onto the window's own origin: "/index.html?zizo_token=…" becomes
  // w->origin() + "/index.html?zizo_token=…". The window lookup runs on the main thread, and a
  // closed window gives 404.
  Response page(const std::string& label, const Request& r) {
    return on_main([&]() -> Response {
      host::HeadlessWindow* w = backend_.window(label);
      if (!w) return test_http::text_response(404, "window `" + label + "` is closed\n");
      host::SchemeResponse s = w->request(w->origin() + r.target);
      return {s.status, std::move(s.headers), std::move(s.body)};
    });
  }

  Response asset(const std::string& label, const std::string& rest) {
    return on_main([&]() -> Response {
      host::HeadlessWindow* w = backend_.window(label);
      if (!w) return test_http::text_response(404, "window `" + label + "` is closed\n");
      host::SchemeResponse s = w->request(std::string(host::kAssetOrigin) + rest);
      return {s.status, std::move(s.headers), std::move(s.body)};
    });
  }

  // The bridge: the host answers through `reply`, now or later (on the main thread). A request
  // it drops never gets an answer: when every copy of the reply is gone unanswered, that is a
  // 403.
  Response invoke(const std::string& label, const Request& r) {
    // Shared by the connection thread and the main thread; done makes only the first settle set
    // the promise, since a second set_value would throw.
    struct Pending {
      std::promise<Response> promise;
      std::atomic<bool> done{false};
      void settle(Response response) {
        if (!done.exchange(true)) promise.set_value(std::move(response));
      }
    };
    // Not copyable, so only shared_ptr copies exist, and the destructor runs once, when the last
    // copy of the reply callback is destroyed; if a real answer came first, its 403 is ignored by
    // settle.
    struct Unanswered {
      explicit Unanswered(std::shared_ptr<Pending> p) : pending(std::move(p)) {}
      Unanswered(const Unanswered&) = delete;
      Unanswered& operator=(const Unanswered&) = delete;
      std::shared_ptr<Pending> pending;
      ~Unanswered() { pending->settle(test_http::text_response(403, "request dropped\n")); }
    };
    // Shared ownership keeps the promise alive even after this thread gives up on a timeout and
    // returns.
    auto pending = std::make_shared<Pending>();
    auto future = pending->promise.get_future();
    // A request without an Origin header passes an empty string.
    const std::string origin = r.header("origin").value_or("");
    // The body is copied into the task because r belongs to this connection thread.
    backend_.post([this, label, origin, body = r.body, pending]() mutable {
      host::HeadlessWindow* w = backend_.window(label);
      if (!w) {
        pending->settle(test_http::text_response(404, "window `" + label + "` is closed\n"));
        return;
      }
      // The reply callback holds the only references to guard, so dropping every copy of it
      // without calling it settles the request as 403.
      auto guard = std::make_shared<Unanswered>(pending);
      w->message(origin, body, [guard](std::string text) {
        guard->pending->settle(
            {200,
             {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}},
             std::move(text)});
      });
    });
    // Example: a handler that never replies and keeps its callback leaves the future unready, and
    // after 120 s the page gets 504.
    if (future.wait_for(kBridgeAnswerWait) != std::future_status::ready)
      return test_http::text_response(504, "no bridge answer\n");
    return future.get();
  }

  void stream_events(EventHub& hub, Connection& c) {
    // Headers are written by hand because the response never ends; ": open" is a comment line, so
    // headers and a first chunk go out at once without firing onmessage.
    if (!c.write_all(
            "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
            "Connection: close\r\n\r\n: open\n\n"))
      return;
    // Subscribing after the headers are sent means parked messages wait in this stream's queue
    // with the eventfd already raised, so the first wait returns at once.
    auto subscriber = hub.subscribe();
    for (;;) {
      // Wakes on a push, on the peer closing, or after the keep-alive interval.
      const auto wake = c.wait(subscriber->wake.get(), kStreamKeepAliveMs);
      if (wake == Connection::Wake::kPeerClosed) break;
      // On a timeout the keep-alive line goes out together with any messages queued meanwhile.
      std::string frames = wake == Connection::Wake::kTimeout ? ": keep-alive\n\n" : "";
      for (const auto& m : subscriber->take()) frames += sse_frame(m);
      // A wake with an empty queue writes nothing; a failed write ends the stream like a closed
      // peer.
      if (!frames.empty() && !c.write_all(frames)) break;
    }
    // If this was the window's last stream, what it never sent is parked for the next one.
    hub.unsubscribe(subscriber);
  }

  // --- the control endpoint ------------------------------------------------------------------

  void serve_control(Connection& c, Request& r) {
    // Order of checks: token, path, method, then body, so nothing past the token is revealed
    // without it.
    const auto given = r.header("x-zizo-token");
    if (!given || !test_http::same_secret(*given, token_)) {
      c.send(forbidden());
      return;
    }
    if (r.path != "/control") {
      c.send(test_http::text_response(404, "not found\n"));
      return;
    }
    if (r.method != "POST") {
      c.send(test_http::text_response(405, "method not allowed\n"));
      return;
    }
    json::error_code ec;
    // Errors are caught through ec, and the code below checks both the shape and the type of op,
    // so `{"op":1}` or `[]` gets 400.
    json::value body = json::parse(r.body, ec);
    if (ec || !body.is_object() || !body.as_object().if_contains("op") ||
        !body.as_object().at("op").is_string()) {
      c.send(json_response(
          400, json::object{{"error", "the body must be a JSON object with a string `op`"}}));
      return;
    }
    const std::string op(body.as_object().at("op").as_string());
    // The count rises inside the main-thread task, so an op that ends the run is already counted
    // by the time the exit event reaches finish_answers on that same thread.
    auto result = on_main([&] {
      {
        std::lock_guard lock(answering_mutex_);
        ++answering_;
      }
      return control(op, body.as_object());
    });
    if (result) {
      // A success is wrapped as {"ok": value}, and a failed op as {"error": message} with status
      // 400.
      c.send(json_response(200, json::object{{"ok", std::move(*result)}}));
    } else {
      c.send(json_response(400, json::object{{"error", result.error()}}));
    }
    {
      // Lowered only after the reply is sent, then waiters are woken, so finish_answers lets the
      // process end after the answer has been written.
      std::lock_guard lock(answering_mutex_);
      --answering_;
    }
    answered_.notify_all();
  }

 public:
  // Main thread, as the run ends: an op that ended the program (quit, closing the last window)
  // still gets its answer before the process goes.
  void finish_answers() {
    std::unique_lock lock(answering_mutex_);
    // Waits at most two seconds, so a connection that never finishes sending cannot hold up the
    // exit.
    answered_.wait_for(lock, std::chrono::seconds(2), [this] { return answering_ == 0; });
  }

 private:
  // Position and both sizes come out as null when the backend has no value for them.
  json::value window_json(const host::HeadlessWindow& w) {
    json::object o{{"label", w.label()},      {"visible", w.is_visible()},
                   {"focused", w.focused()},  {"maximized", w.maximized()},
                   {"title", w.title()},      {"scale", w.scale_factor()},
                   {"drags", w.drag_count()}, {"origin", w.origin()}};
    if (auto p = w.outer_position()) {
      o["position"] = json::object{{"x", p->x}, {"y", p->y}};
    } else {
      o["position"] = nullptr;
    }
    // One loop fills both the "size" and "inner_size" keys the same way.
    for (auto [name, size] :
         {std::pair{"size", w.outer_size()}, std::pair{"inner_size", w.inner_size()}}) {
      if (size) {
        o[name] = json::object{{"width", size->width}, {"height", size->height}};
      } else {
        o[name] = nullptr;
      }
    }
    // The page's address in the test browser: the window's own origin and the page's path.
    std::string path = w.spec().page_url;
    if (path.starts_with(backend_.local_origin())) path.erase(0, backend_.local_origin().size());
    // A page_url that is not under the local origin and has no leading slash, such as
    // "index.html", still becomes a path, here "/index.html".
    if (!path.starts_with('/')) path.insert(0, "/");
    // An existing query is kept, and the token is appended with "&".
    path += (path.find('?') == std::string::npos ? "?" : "&") + std::string("zizo_token=") + token_;
    o["url"] = w.origin() + path;
    return o;
  }

  // Fails when `label` is missing or not a string, or when no window has that label.
  std::expected<host::HeadlessWindow*, std::string> window_arg(const json::object& args) {
    auto label = string_arg(args, "label");
    if (!label) return std::unexpected(label.error());
    host::HeadlessWindow* w = backend_.window(*label);
    if (!w) return std::unexpected("no window `" + *label + "`");
    return w;
  }

  // The control ops, one handler each; main thread.
  using Result = std::expected<json::value, std::string>;

  Result op_windows(const json::object&) {
    json::array out;
    for (auto* w : backend_.windows()) out.push_back(window_json(*w));
    return out;
  }

  Result op_init_script(const json::object& args) {
    auto w = window_arg(args);
    if (!w) return std::unexpected(w.error());
    return json::string((*w)->spec().init_script);
  }

  Result op_move_window(const json::object& args) {
    auto w = window_arg(args);
    auto x = int_arg(args, "x");
    auto y = int_arg(args, "y");
    // All arguments are read first; errors are reported in the order window, x, y.
    if (!w) return std::unexpected(w.error());
    if (!x || !y) return std::unexpected(!x ? x.error() : y.error());
    (*w)->user_move({static_cast<int32_t>(*x), static_cast<int32_t>(*y)});
    // Returns the window's state after the move, so tests see where it ended up.
    return window_json(**w);
  }

  Result op_close_window(const json::object& args) {
    auto w = window_arg(args);
    if (!w) return std::unexpected(w.error());
    (*w)->user_close();
    return nullptr;
  }

  Result op_set_monitors(const json::object& args) {
    const json::value* list = args.if_contains("monitors");
    // Every entry is checked before set_monitors, so one bad entry rejects the whole list and the
    // backend keeps its previous monitors.
    if (!list || !list->is_array() || list->as_array().empty())
      return std::unexpected("`monitors` must be a non-empty array");
    std::vector<host::Monitor> monitors;
    for (const json::value& m : list->as_array()) {
      if (!m.is_object()) return std::unexpected("each monitor must be an object");
      const json::object& o = m.as_object();
      auto x = int_arg(o, "x"), y = int_arg(o, "y"), width = int_arg(o, "width"),
           height = int_arg(o, "height");
      // scale defaults to 1.0 only when the key is absent; a key holding a non-number is an error.
      auto scale =
          o.contains("scale") ? number_arg(o, "scale") : std::expected<double, std::string>(1.0);
      // Reports the first failing field, in the order x, y, width, height.
      for (auto* e : {&x, &y, &width, &height})
        if (!*e) return std::unexpected(e->error());
      if (!scale) return std::unexpected(scale.error());
      if (*width <= 0 || *height <= 0 || *scale <= 0)
        return std::unexpected("a monitor needs a positive width, height and scale");
      // A missing or non-string name becomes "headless-" plus the 1-based position, so the third
      // entry gets "headless-3".
      std::string name = o.contains("name") && o.at("name").is_string()
                             ? std::string(o.at("name").as_string())
                             : "headless-" + std::to_string(monitors.size() + 1);
      monitors.push_back({name,
                          {static_cast<int32_t>(*x), static_cast<int32_t>(*y)},
                          {static_cast<uint32_t>(*width), static_cast<uint32_t>(*height)},
                          *scale});
    }
    backend_.set_monitors(std::move(monitors));
    return nullptr;
  }

  Result op_monitors(const json::object&) {
    json::array out;
    for (const auto& m : backend_.monitors())
      out.push_back(json::object{{"name", m.name},
                                 {"x", m.position.x},
                                 {"y", m.position.y},
                                 {"width", m.size.width},
                                 {"height", m.size.height},
                                 {"scale", m.scale_factor}});
    return out;
  }

  Result op_tray(const json::object&) {
    host::HeadlessTray* tray = backend_.tray();
    // No tray gives null rather than an error, so tests can check whether one exists.
    if (!tray) return nullptr;
    const host::TraySpec& s = tray->spec();
    return json::object{{"id", s.id},
                        {"tooltip", s.tooltip},
                        {"icon_as_template", s.icon_as_template},
                        {"has_icon", !s.png.empty()},
                        {"menu", menu_json(s.menu)}};
  }

  std::expected<host::HeadlessTray*, std::string> tray_arg() {
    host::HeadlessTray* tray = backend_.tray();
    if (!tray) return std::unexpected("there is no tray icon");
    return tray;
  }

  Result op_tray_click(const json::object& args) {
    auto tray = tray_arg();
    if (!tray) return std::unexpected(tray.error());
    // button defaults to 1 when absent, and only 1, 2 or 3 pass.
    auto button =
        args.contains("button") ? int_arg(args, "button") : std::expected<int64_t, std::string>(1);
    if (!button) return std::unexpected(button.error());
    if (*button < 1 || *button > 3) return std::unexpected("`button` must be 1, 2 or 3");
    (*tray)->click(static_cast<int>(*button));
    return nullptr;
  }

  // Activates a tray menu item by its id, as a user's menu click would.
  Result op_tray_item(const json::object& args) {
    auto tray = tray_arg();
    if (!tray) return std::unexpected(tray.error());
    auto id = string_arg(args, "id");
    if (!id) return std::unexpected(id.error());
    if (!(*tray)->checked(*id)) return std::unexpected("no tray menu item `" + *id + "`");
    (*tray)->activate(*id);
    return nullptr;
  }

  Result op_shortcut(const json::object& args) {
    auto accelerator = string_arg(args, "accelerator");
    if (!accelerator) return std::unexpected(accelerator.error());
    // state defaults to "pressed" when it is absent or not a string; any other string is an error.
    const std::string state = args.contains("state") && args.at("state").is_string()
                                  ? std::string(args.at("state").as_string())
                                  : "pressed";
    if (state != "pressed" && state != "released")
      return std::unexpected("`state` must be \"pressed\" or \"released\"");
    const bool handled =
        backend_.press_shortcut(*accelerator, state == "pressed" ? host::ShortcutState::kPressed
                                                                 : host::ShortcutState::kReleased);
    // handled is what the backend reports for the accelerator, letting tests tell a registered
    // shortcut from one nobody listens for.
    return json::object{{"handled", handled}};
  }

  Result op_notifications(const json::object&) {
    json::array out;
    // The index is the position in the backend's list, and notification-answer takes that same
    // index.
    for (size_t i = 0; i < backend_.notification_count(); ++i) {
      host::NotificationSpec n = backend_.notification(i);
      out.push_back(json::object{{"index", i},
                                 {"app_identifier", n.app_identifier},
                                 {"title", n.title},
                                 {"subtitle", n.subtitle},
                                 {"body", n.body},
                                 {"sound", n.sound}});
    }
    return out;
  }

  Result op_notification_answer(const json::object& args) {
    auto index = int_arg(args, "index");
    auto response = string_arg(args, "response");
    // index is checked first, then response, whose one error message covers both a missing value
    // and a wrong one.
    if (!index) return std::unexpected(index.error());
    if (!response || (*response != "clicked" && *response != "dismissed"))
      return std::unexpected("`response` must be \"clicked\" or \"dismissed\"");
    // The range check is needed before the cast: -1 would otherwise wrap to a huge size_t.
    if (*index < 0 || static_cast<size_t>(*index) >= backend_.notification_count())
      return std::unexpected("no notification " + std::to_string(*index));
    backend_.answer_notification(static_cast<size_t>(*index),
                                 *response == "clicked" ? host::NotificationResponse::kClicked
                                                        : host::NotificationResponse::kDismissed);
    return nullptr;
  }

  Result op_notification_error(const json::object& args) {
    auto error = nullable_string_arg(args, "error");
    if (!error) return std::unexpected(error.error());
    // A string or nullopt is passed straight to the backend.
    backend_.set_notification_error(*error);
    return nullptr;
  }

  Result op_save_answer(const json::object& args) {
    auto path = nullable_string_arg(args, "path");
    if (!path) return std::unexpected(path.error());
    // A path or nullopt is handed to the backend's queue_save_answer.
    backend_.queue_save_answer(*path);
    return nullptr;
  }

  Result op_save_requests(const json::object&) {
    json::array out;
    for (const auto& s : backend_.save_requests()) {
      json::array filters;
      for (const auto& f : s.filters) {
        json::array extensions;
        for (const auto& e : f.extensions) extensions.push_back(json::string(e));
        filters.push_back(json::object{{"name", f.name}, {"extensions", std::move(extensions)}});
      }
      out.push_back(json::object{
          {"title", s.title}, {"default_path", s.default_path}, {"filters", std::move(filters)}});
    }
    return out;
  }

  Result op_activation(const json::object&) {
    // "regular" stays null unless the backend reports a value.
    json::object o{{"regular", nullptr}, {"app_menu", menu_json(backend_.app_menu())}};
    if (auto regular = backend_.activation_regular()) o["regular"] = *regular;
    return o;
  }

  Result op_emit(const json::object& args) {
    auto event = string_arg(args, "event");
    if (!event) return std::unexpected(event.error());
    const json::value* payload = args.if_contains("payload");
    // A missing payload is emitted as JSON null.
    app_.emit(*event, payload ? *payload : json::value(nullptr));
    return nullptr;
  }

  Result op_reopen(const json::object&) {
    // The user activates the program again (its Dock icon).
    host::RunEvent event;
    event.kind = host::RunEventKind::kReopen;
    // true if at least one window is visible, e.g. two hidden windows and one visible give true.
    for (auto* w : backend_.windows()) event.has_visible_windows |= w->is_visible();
    host::core_of(app_).emit_run_event(event);
    return nullptr;
  }

  Result op_exit_code(const json::object&) {
    host::AppCore& core = host::core_of(app_);
    // Reads the app core's exiting flag and exit code as they stand at this moment.
    return json::object{{"exiting", core.exiting.load()}, {"code", core.exit_code}};
  }

  Result op_quit(const json::object& args) {
    // With a code: the program's own exit. Without: the user asks to quit, which the program
    // may refuse.
    if (args.contains("code")) {
      auto code = int_arg(args, "code");
      if (!code) return std::unexpected(code.error());
      app_.exit(static_cast<int>(*code));
    } else {
      host::core_of(app_).request_exit(std::nullopt);
    }
    return nullptr;
  }

  // The routes of the control ops, by name.
  struct Route {
    std::string_view op;
    Result (TestHost::*handle)(const json::object& args);
  };
  // Looked up by a linear scan in control; each op string is the value of "op" in the control
  // body.
  static constexpr std::array kRoutes{
      Route{"windows", &TestHost::op_windows},
      Route{"init-script", &TestHost::op_init_script},
      Route{"move-window", &TestHost::op_move_window},
      Route{"close-window", &TestHost::op_close_window},
      Route{"set-monitors", &TestHost::op_set_monitors},
      Route{"monitors", &TestHost::op_monitors},
      Route{"tray", &TestHost::op_tray},
      Route{"tray-click", &TestHost::op_tray_click},
      Route{"tray-item", &TestHost::op_tray_item},
      Route{"shortcut", &TestHost::op_shortcut},
      Route{"notifications", &TestHost::op_notifications},
      Route{"notification-answer", &TestHost::op_notification_answer},
      Route{"notification-error", &TestHost::op_notification_error},
      Route{"save-answer", &TestHost::op_save_answer},
      Route{"save-requests", &TestHost::op_save_requests},
      Route{"activation", &TestHost::op_activation},
      Route{"emit", &TestHost::op_emit},
      Route{"reopen", &TestHost::op_reopen},
      Route{"exit-code", &TestHost::op_exit_code},
      Route{"quit", &TestHost::op_quit},
  };

  // Main thread.
  Result control(const std::string& op, const json::object& args) {
    // Runs on the main thread inside serve_control's on_main task, so every handler may use the
    // backend directly.
    for (const Route& route : kRoutes)
      if (route.op == op) return (this->*route.handle)(args);
    return std::unexpected("unknown op `" + op + "`");
  }

  host::HeadlessBackend& backend_;
  const std::string token_;
  host::AppHandle app_;
  // Set by attach and returned by /__zizo/meta.
  std::string key_;
  std::map<std::string, WindowServer> windows_;  // main thread
  // Holding the control server keeps the control socket listening while the host lives.
  std::unique_ptr<test_http::LoopbackServer> control_;
  std::mutex answering_mutex_;
  std::condition_variable answered_;
  int answering_ = 0;  // control ops run but not yet answered; guarded by answering_mutex_
};

// Found through the Linux /proc/self/exe link, so the resources are read next to the executable,
// wherever the working directory is.
std::filesystem::path own_directory() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) host::fatal("test host: cannot find its own executable: " + ec.message());
  return exe.parent_path();
}

}  // namespace

int main() {
  // Resources are looked up relative to the executable's directory.
  const std::filesystem::path build_dir = own_directory();
  auto backend = std::make_unique<host::HeadlessBackend>();
  host::HeadlessBackend& headless = *backend;
  // Lives until the process ends: connection threads may use it to the last moment.
  const std::string token = random_token();
  auto* test_host = new TestHost(headless, token);
  // The transport script is set before the program is built, so every window's page gets it.
  headless.set_page_transport_script(kPageTransport);
  // Installed before build_program, so any window made during start-up is served from its own
  // loopback origin.
  headless.origin_for_window = [test_host](const std::string& label) {
    return test_host->origin_for_window(label);
  };

  // A restart must not start an untracked copy of the host; tests that want to see it name a
  // program of their own.
  const char* restart = std::getenv("ZIZO_TEST_HOST_RESTART_EXE");
  auto app = zizo::build_program({
      .backend = std::move(backend),
      .resource_dir = build_dir / "Quelto Zizo Rerired.app" / "Contents" / "Resources",
      .executable = std::filesystem::path(restart && *restart ? restart : "/bin/true"),
      // The page checks for updates at start: tests point the updater at this machine
      // (ZIZO_TEST_UPDATE_ENDPOINT, or a closed loopback port), never at the release server.
      .manifest_builder =
          [](zizo::AssetTable page_files) {
            zizo::AppManifest manifest = zizo::build_app_manifest(std::move(page_files));
            const char* endpoint = std::getenv("ZIZO_TEST_UPDATE_ENDPOINT");
            // Only the endpoints of an "updater" object in the plugin configuration are replaced;
            // without one, the manifest is left as built.
            if (auto* updater = manifest.configuration.plugins.if_contains("updater");
                updater && updater->is_object())
              updater->as_object()["endpoints"] = json::array{json::string(
                  endpoint && *endpoint ? endpoint : "https://127.0.0.1:9/latest.json")};
            return manifest;
          },
  });
  // Comes after build_program, because the app handle exists only once the program is built.
  test_host->attach(app->handle());

  auto control = test_host->start_control();
  // The control endpoint has to be up before the start-up line is printed, since that line carries
  // its origin.
  if (!control) host::fatal("test host: cannot start the control endpoint: " + control.error());
  const json::object line{{"control", *control}, {"token", token}};
  // The line is flushed right away, so a test waiting on stdout reads it before any output of the
  // program.
  std::printf("ZIZO_TEST_HOST %s\n", json::serialize(line).c_str());
  std::fflush(stdout);
  ::dup2(STDERR_FILENO, STDOUT_FILENO);

  // The program's own run-event handling comes first; on exit the host then waits for control
  // answers still in flight.
  app->run([test_host](host::AppHandle& handle, host::RunEvent& event) {
    zizo::handle_run_event(handle, event);
    if (event.kind == host::RunEventKind::kExit) test_host->finish_answers();
  });
}
