#pragma once
// The main window's saved place, "window-state.json" in the application configuration directory.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "host/app/app.h"

namespace zizo {

struct WindowState {
  int32_t x = 0;  // outer position, physical pixels
  int32_t y = 0;
  bool operator==(const WindowState&) const = default;
};

// The file's path; none when the configuration directory cannot be resolved.
std::optional<std::filesystem::path> state_path(const host::AppHandle& app);
// Compact JSON, "x" first: {"x":-12,"y":845}.
std::string serialize_window_state(const WindowState& state);
// The strict reading rules: an object with "x" and "y" (once each, any order, further members
// ignored) or an array of exactly two integers; signed 32-bit integers only.
std::optional<WindowState> parse_window_state(std::string_view text);
// Reads the saved place; none for no path, no file, unreadable or invalid text.
std::optional<WindowState> load_window_state(const host::AppHandle& app);
// Replaces the file whole (host::replace_file), open to the user alone (the directory is made
// first, the same way: host::create_private_directories); every error is dropped.
void save_window_state(const host::AppHandle& app, int32_t x, int32_t y);
// Removes what a write cut short by the end of its process left beside the file.
void remove_stale_window_state_temporaries(const host::AppHandle& app);

}  // namespace zizo
