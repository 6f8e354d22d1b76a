#pragma once
// The five click sounds among the bundle resources: "resources/click-0.wav" … "click-4.wav".
// Any thread.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "host/app/app.h"

namespace zizo {

inline constexpr std::size_t kClickSoundCount = 5;

// The whole file of sound `index`, read anew. Errors: the path resolver's own text, or
// "failed to read {path}: {system error}".
std::expected<std::vector<uint8_t>, std::string> read_click_sound(const host::PathResolver& paths,
                                                                  std::size_t index);

}  // namespace zizo
