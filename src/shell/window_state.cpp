#include "shell/window_state.h"

#include <limits>

#include "host/base/private_directory.h"
#include "host/base/replace_file.h"
#include "host/base/small_file.h"
#include "host/base/strict_json.h"
#include "host/base/utf8.h"

namespace zizo {

std::optional<std::filesystem::path> state_path(const host::AppHandle& app) {
  auto dir = app.path().app_config_dir();
  if (!dir) return std::nullopt;
  return *dir / "window-state.json";
}

std::string serialize_window_state(const WindowState& state) {
  return "{\"x\":" + std::to_string(state.x) + ",\"y\":" + std::to_string(state.y) + "}";
}

std::optional<WindowState> parse_window_state(std::string_view text) {
  auto doc = host::parse_strict(text);
  if (!doc) return std::nullopt;
  constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  std::optional<int64_t> x, y;
  if (doc->is_array) {
    if (doc->members.size() != 2) return std::nullopt;
    auto a = host::strict_integer(doc->members[0].second, kMin, kMax);
    auto b = host::strict_integer(doc->members[1].second, kMin, kMax);
    if (!a || !b) return std::nullopt;
    x = *a;
    y = *b;
  } else {
    for (const auto& [name, value] : doc->members) {
      std::optional<int64_t>* slot = name == "x" ? &x : name == "y" ? &y : nullptr;
      if (!slot) continue;
      if (slot->has_value()) return std::nullopt;  // a repeated member
      auto v = host::strict_integer(value, kMin, kMax);
      if (!v) return std::nullopt;
      *slot = *v;
    }
    if (!x || !y) return std::nullopt;
  }
  return WindowState{static_cast<int32_t>(*x), static_cast<int32_t>(*y)};
}

std::optional<WindowState> load_window_state(const host::AppHandle& app) {
  auto path = state_path(app);
  if (!path) return std::nullopt;
  auto text = host::read_small_file(*path);
  if (!text || !host::is_valid_utf8(*text)) return std::nullopt;
  return parse_window_state(*text);
}

void save_window_state(const host::AppHandle& app, int32_t x, int32_t y) {
  auto path = state_path(app);
  if (!path) return;
  (void)host::create_private_directories(path->parent_path());
  // Whole or not at all, as the other preference files: truncated first, a full disk would leave
  // it empty and lose the old place with the new one. Where the user's places are is theirs
  // alone; a link to a device or a pipe in its place is left alone.
  (void)host::replace_file(*path, serialize_window_state({x, y}), host::FileAccess::kPrivate);
}

void remove_stale_window_state_temporaries(const host::AppHandle& app) {
  if (auto path = state_path(app)) host::remove_stale_temporaries(*path);
}

}  // namespace zizo
