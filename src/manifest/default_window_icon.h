#pragma once
// The program's default window icon: 32 by 32 RGBA pixels (straight alpha, rows top to bottom),
// a dark rounded square with a yellow emblem. Constant data; callers refer to it.
#include <cstdint>
#include <span>

namespace zizo {

inline constexpr uint32_t kDefaultWindowIconSize = 32;

std::span<const uint8_t> default_window_icon_rgba();

}  // namespace zizo
