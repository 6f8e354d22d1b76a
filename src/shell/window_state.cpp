#include "shell/window_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>

#include "host/base/private_directory.h"
#include "host/base/small_file.h"
#include "host/base/strict_json.h"
#include "host/base/utf8.h"
#include "host/base/whole_buffer.h"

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
  // Not blocking: a FIFO in its place with no reader must not hold the position worker. Not
  // truncated until it is known to be a regular file: a link to a device or a pipe is left alone.
  const int fd =
      ::open(path->c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) return;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return;
  }
  // Where the user's places are is theirs alone, also in a file an earlier run left readable.
  if ((st.st_mode & 077) != 0) (void)::fchmod(fd, st.st_mode & 07700);
  (void)host::write_all(fd, serialize_window_state({x, y}));
  ::close(fd);
}

}  // namespace zizo
