#include "shell/badge_commands.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "host/backend/overlay_frames.h"
#include "host/base/base64.h"
#include "host/run/worker_pool.h"
#include "shell/dispatcher.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zizo {
namespace {

namespace json = host::json;

// What the frames show, as the errors call them.
constexpr std::string_view kBadge = "badge";

// Test hooks, harmless elsewhere: ZIZO_BADGE_ROUTE=css leaves the badge to the page, and
// ZIZO_BADGE_AT_MS=<ms> holds the flicker at that time, drawn or left to the page.
bool left_to_page() {
  const char* route = std::getenv("ZIZO_BADGE_ROUTE");
  return route && std::string_view(route) == "css";
}

std::optional<double> frozen_at() {
  const char* text = std::getenv("ZIZO_BADGE_AT_MS");
  if (!text || !*text) return std::nullopt;
  char* end = nullptr;
  const double ms = std::strtod(text, &end);
  if (*end || !std::isfinite(ms) || ms < 0) return std::nullopt;
  return ms;
}

// ZIZO_BADGE_TRACE=1 has the window write a line for each picture of the page it takes under
// the badge (the benchmarks count them).
std::string snapshot_trace() {
  static const bool on = [] {
    const char* v = std::getenv("ZIZO_BADGE_TRACE");
    return v && *v && *v != '0';
  }();
  return on ? "badge: page snapshot" : "";
}

std::expected<host::Window, std::string> calling_window(const host::AppHandle& app,
                                                        const host::Invocation& call) {
  host::Window window = app.get_window(call.from.window_label);
  if (!window) return std::unexpected("window `" + call.from.window_label + "` not found");
  return window;
}

std::expected<host::LogicalRect, std::string> rect_arg(const host::Invocation& call,
                                                       const host::Window& window) {
  host::LogicalRect rect;
  for (auto [key, field] : {std::pair{"x", &rect.x}, std::pair{"y", &rect.y},
                            std::pair{"width", &rect.width}, std::pair{"height", &rect.height}}) {
    auto v = host::number_arg(call, key, invalid_type);
    if (!v) return std::unexpected(v.error());
    *field = *v;
  }
  if (auto ok = host::check_overlay_rect(rect, kBadge); !ok)
    return std::unexpected(host::invalid_args(call, "x", ok.error()));
  // Nor is a badge larger than its window.
  auto size = window.inner_size();
  auto scale = window.scale_factor();
  if (size && scale && *scale > 0 &&
      (rect.width > size->width / *scale || rect.height > size->height / *scale))
    return std::unexpected(
        host::invalid_args(call, "width", "the badge's place is larger than its window"));
  return rect;
}

// A strip handed over and not decoded yet, with what its show was asked with.
struct Strip {
  json::string text;  // the PNG in base64
  uint32_t count = 0;
  uint64_t asked = 0;
  host::LogicalRect rect;
  bool reduced = false;
  host::Responder reply;
  std::string refused;  // the start of its error, should it be no strip
};

// Per window, the last show or hide the page asked for, so that a strip still being decoded when
// the page hid the badge or handed over newer frames never comes up, and where the page moved the
// badge meanwhile. One strip is decoded at a time, and of those handed over meanwhile only the
// newest waits: each takes some MiB decoded, and only the newest is ever shown, however many
// shows the page has on their way. Main thread only.
struct BadgeCalls {
  struct Of {
    uint64_t asked = 0;
    std::optional<host::LogicalRect> moved;
    bool decoding = false;
    std::optional<Strip> waiting;
    // The frames on screen, so that they are let go on a worker: handing their MiB back to the
    // system takes the main thread some 10 ms.
    std::shared_ptr<const host::OverlayFrames> shown;
  };
  std::map<std::string, Of> windows;  // by label
};

BadgeCalls::Of& calls_of(host::AppHandle& app, const std::string& label) {
  if (!app.try_state<BadgeCalls>()) app.emplace<BadgeCalls>();
  return app.state<BadgeCalls>().windows[label];
}

// A strip's few MiB, decoded and dropped, would otherwise stay with the heaps of the threads that
// made them for the rest of the run. Called on a worker.
void give_back_freed_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

// Frames no longer shown (the window holds them no more) are dropped on a worker.
void let_go(host::AppHandle& app, std::shared_ptr<const host::OverlayFrames> frames) {
  app.workers().post([frames = std::move(frames)]() mutable {
    frames.reset();
    give_back_freed_memory();
  });
}

// The PNG's first bytes from the base64 text's first characters, and how long the whole is.
std::expected<void, std::string> check_strip_header(std::string_view strip, uint32_t count) {
  constexpr size_t kChars = (host::OverlayFrames::kHeaderBytes + 2) / 3 * 4;
  auto head = host::decode_base64(strip.substr(0, kChars - kChars % 4));
  if (!head) return std::unexpected(head.error());
  size_t bytes = strip.size() / 4 * 3;
  if (strip.ends_with("=="))
    bytes -= 2;
  else if (strip.ends_with("="))
    bytes -= 1;
  return host::OverlayFrames::check_header(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(head->data()), head->size()), bytes,
      count, kBadge);
}

std::expected<uint32_t, std::string> frame_count_arg(const host::Invocation& call) {
  auto v = host::number_arg(call, "frames", invalid_type);
  if (!v) return std::unexpected(v.error());
  if (*v != std::floor(*v) || *v < 1 || *v > host::OverlayFrames::kMaxFrames)
    return std::unexpected(host::invalid_args(call, "frames",
                                              "expected a whole number of frames from 1 to " +
                                                  std::to_string(host::OverlayFrames::kMaxFrames)));
  return static_cast<uint32_t>(*v);
}

// The answer to a show whose frames the window does not draw: the page draws them itself.
void decline(const host::Responder& reply) {
  json::object answer{{"drawn", false}};
  if (const std::optional<double> at = frozen_at()) answer["frozenAt"] = *at;
  reply.resolve(std::move(answer));
}

void decode_next(host::AppHandle& app, const std::string& label);

// Main thread: a strip decoded, shown if it is still the last thing asked for.
void decoded(host::AppHandle& app, const std::string& label, Strip& strip,
             std::expected<std::shared_ptr<const host::OverlayFrames>, std::string> frames) {
  if (!frames) return strip.reply.reject(strip.refused + frames.error());
  auto& calls = calls_of(app, label);
  host::Window window = app.get_window(label);
  // Hidden, or other frames handed over, while these were decoded.
  if (!window || calls.asked != strip.asked || left_to_page()) {
    let_go(app, std::move(*frames));
    return decline(strip.reply);
  }
  // A window that cannot draw it leaves the badge to the page, which draws it as before.
  host::OverlayFramesShow badge;
  badge.frames = *frames;
  badge.rect = calls.moved.value_or(strip.rect);
  badge.reduced_motion = strip.reduced;
  badge.frozen_at_ms = frozen_at();
  badge.snapshot_trace = snapshot_trace();
  calls.moved.reset();
  if (!window.show_overlay_frames(std::move(badge))) {
    let_go(app, std::move(*frames));
    return decline(strip.reply);
  }
  strip.reply.resolve(json::object{{"drawn", true}});
  // Frames shown before are gone.
  let_go(app, std::exchange(calls.shown, std::move(*frames)));
}

// Hands the window's waiting strip to a worker, unless one is being decoded already.
void decode_next(host::AppHandle& app, const std::string& label) {
  auto& calls = calls_of(app, label);
  if (calls.decoding || !calls.waiting) return;
  calls.decoding = true;
  Strip strip = std::move(*calls.waiting);
  calls.waiting.reset();
  app.workers().post([app, label, strip = std::move(strip)]() mutable {
    std::expected<std::shared_ptr<const host::OverlayFrames>, std::string> frames =
        std::unexpected(std::string());
    if (auto png = host::decode_base64(std::string_view(strip.text)); !png) {
      frames = std::unexpected(png.error());
    } else {
      json::string().swap(strip.text);
      frames = host::OverlayFrames::from_png(
          std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(png->data()), png->size()),
          strip.count, kBadge);
    }
    give_back_freed_memory();
    app.post([app, label, strip = std::move(strip), frames = std::move(frames)]() mutable {
      calls_of(app, label).decoding = false;
      decoded(app, label, strip, std::move(frames));
      decode_next(app, label);
    });
  });
}

}  // namespace

// The strip is checked from its header here, and decoded by a worker: the main thread (the tray,
// the shortcut, the other window) never waits for its pixels. A strip handed over while another
// is decoded waits, and gives way to a newer one unread.
void show_badge_frames(host::AppHandle& app, host::Invocation& call, host::Responder& reply) {
  ZIZO_TRY_OR_REJECT(window, calling_window(app, call));
  // The strip is the call's bulk: it is moved on, never copied.
  json::value* strip_value = call.args.if_contains("strip");
  if (!strip_value || !strip_value->is_string()) {
    ZIZO_TRY_OR_REJECT(refused, host::string_arg(call, "strip", invalid_type));
    return reply.reject(host::invalid_args(call, "strip", "expected a string"));
  }
  ZIZO_TRY_OR_REJECT(count, frame_count_arg(call));
  ZIZO_TRY_OR_REJECT(rect, rect_arg(call, *window));
  ZIZO_TRY_OR_REJECT(reduced, host::bool_arg(call, "reducedMotion", invalid_type));
  if (auto ok = check_strip_header(strip_value->as_string(), *count); !ok)
    return reply.reject(host::invalid_args(call, "strip", ok.error()));
  const std::string label = window->label();
  auto& calls = calls_of(app, label);
  calls.moved.reset();
  // Newer frames are handed over: the strip still waiting will never be shown.
  if (calls.waiting) decline(calls.waiting->reply);
  calls.waiting = Strip{.text = std::move(strip_value->as_string()),
                        .count = *count,
                        .asked = ++calls.asked,
                        .rect = *rect,
                        .reduced = *reduced,
                        .reply = reply,
                        .refused = host::invalid_args(call, "strip", "")};
  decode_next(app, label);
}

// A move, or a change of the page under the badge: the window takes the page's pixels there again.
void place_badge_frames(host::AppHandle& app, host::Invocation& call, host::Responder& reply) {
  ZIZO_TRY_OR_REJECT(window, calling_window(app, call));
  ZIZO_TRY_OR_REJECT(rect, rect_arg(call, *window));
  auto& calls = calls_of(app, window->label());
  calls.moved = *rect;
  window->place_overlay_frames(*rect);
  reply.resolve(nullptr);
}

void hide_badge_frames(host::AppHandle& app, host::Invocation& call, host::Responder& reply) {
  ZIZO_TRY_OR_REJECT(window, calling_window(app, call));
  auto& calls = calls_of(app, window->label());
  ++calls.asked;
  calls.moved.reset();
  if (calls.waiting) decline(calls.waiting->reply);
  calls.waiting.reset();
  window->hide_overlay_frames();
  let_go(app, std::move(calls.shown));
  reply.resolve(nullptr);
}

}  // namespace zizo
