#include "shell/badge_commands.h"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>

#include "host/badge_frames.h"
#include "host/base64.h"
#include "shell/dispatcher.h"

namespace zizo {
namespace {

namespace json = host::json;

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

std::expected<host::Window, std::string> calling_window(const host::AppHandle& app,
                                                        const host::Invocation& call) {
  host::Window window = app.get_window(call.from.window_label);
  if (!window) return std::unexpected("window `" + call.from.window_label + "` not found");
  return window;
}

std::expected<host::LogicalRect, std::string> rect_arg(const host::Invocation& call) {
  host::LogicalRect rect;
  for (auto [key, field] : {std::pair{"x", &rect.x}, std::pair{"y", &rect.y},
                            std::pair{"width", &rect.width}, std::pair{"height", &rect.height}}) {
    auto v = host::number_arg(call, key, invalid_type);
    if (!v) return std::unexpected(v.error());
    *field = *v;
  }
  if (auto ok = host::check_badge_rect(rect); !ok)
    return std::unexpected(host::invalid_args(call, "x", ok.error()));
  return rect;
}

std::expected<uint32_t, std::string> frame_count_arg(const host::Invocation& call) {
  auto v = host::number_arg(call, "frames", invalid_type);
  if (!v) return std::unexpected(v.error());
  if (*v != std::floor(*v) || *v < 1 || *v > host::BadgeFrames::kMaxFrames)
    return std::unexpected(host::invalid_args(call, "frames",
                                              "expected a whole number of frames from 1 to " +
                                                  std::to_string(host::BadgeFrames::kMaxFrames)));
  return static_cast<uint32_t>(*v);
}

}  // namespace

void show_badge_frames(host::AppHandle& app, host::Invocation& call, host::Responder& reply) {
  ZIZO_RESOLVE(window, calling_window(app, call));
  ZIZO_RESOLVE(strip, host::string_arg(call, "strip", invalid_type));
  ZIZO_RESOLVE(count, frame_count_arg(call));
  ZIZO_RESOLVE(rect, rect_arg(call));
  ZIZO_RESOLVE(reduced, host::bool_arg(call, "reducedMotion", invalid_type));
  auto png = host::decode_base64(*strip);
  if (!png) return reply.reject(host::invalid_args(call, "strip", png.error()));
  auto frames = host::BadgeFrames::from_png(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(png->data()), png->size()), *count);
  if (!frames) return reply.reject(host::invalid_args(call, "strip", frames.error()));
  const std::optional<double> at = frozen_at();
  auto declined = [&] {
    json::object answer{{"drawn", false}};
    if (at) answer["frozenAt"] = *at;
    reply.resolve(std::move(answer));
  };
  if (left_to_page()) return declined();
  // A window that cannot draw it leaves the badge to the page, which draws it as before.
  host::BadgeShow badge;
  badge.frames = *frames;
  badge.rect = *rect;
  badge.reduced_motion = *reduced;
  badge.frozen_at_ms = at;
  if (!window->show_badge(std::move(badge))) return declined();
  reply.resolve(json::object{{"drawn", true}});
}

void place_badge_frames(host::AppHandle& app, host::Invocation& call, host::Responder& reply) {
  ZIZO_RESOLVE(window, calling_window(app, call));
  ZIZO_RESOLVE(rect, rect_arg(call));
  window->place_badge(*rect);
  reply.resolve(nullptr);
}

void hide_badge_frames(host::AppHandle& app, host::Invocation& call, host::Responder& reply) {
  ZIZO_RESOLVE(window, calling_window(app, call));
  window->hide_badge();
  reply.resolve(nullptr);
}

}  // namespace zizo
