#pragma once
#include <mutex>

namespace zizo {

// The click-sound flag: on at every start, never saved. The tray item "sound" is its only writer.
struct SoundState {
  explicit SoundState(bool on) : enabled(on) {}
  std::mutex mutex;
  bool enabled;

  bool get() {
    std::lock_guard lock(mutex);
    return enabled;
  }
};

}  // namespace zizo
