// A click's latency: from the index handed to the click player (what `play_click_sound` does)
// to the first non-silent sample at the output, SDL's disk driver standing in for the sound
// card (it writes what the device plays, in real time). Two cases, interleaved round by round:
// "running", the output kept busy by a long silent sound, as it was when the device was never
// paused, and "paused", the output idle between clicks. Prints the medians and their ratio.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/app/app.h"
#include "sound/click_audio.h"
#include "sound/click_player.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// A mono 16-bit WAV of silence, `seconds` long at 48 kHz.
std::string silent_wav(int seconds) {
  auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
  const uint32_t rate = 48'000, bytes = rate * 2 * static_cast<uint32_t>(seconds);
  return "RIFF" + u32(36 + bytes) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(rate) +
         u32(rate * 2) + u16(2) + u16(16) + "data" + u32(bytes) + std::string(bytes, '\0');
}

struct Case {
  const char* name;
  fs::path file;
  zizo::ClickSender sender;
  std::atomic<zizo::AudioOutput*>* output;
  std::vector<double> ms;
};

// Waits for the first sample past `from` whose magnitude is above the noise floor.
bool heard_after(const fs::path& file, off_t from, Clock::time_point until) {
  const int fd = ::open(file.c_str(), O_RDONLY);
  if (fd < 0) return false;
  std::vector<char> chunk(1 << 16);
  off_t at = from;
  bool heard = false;
  while (!heard && Clock::now() < until) {
    const ssize_t n = ::pread(fd, chunk.data(), chunk.size(), at);
    if (n < 4) {
      std::this_thread::sleep_for(100us);
      continue;
    }
    const ssize_t whole = n - n % 4;
    for (ssize_t i = 0; i < whole && !heard; i += 4) {
      float v;
      std::memcpy(&v, chunk.data() + i, 4);
      heard = v > 0.01f || v < -0.01f;
    }
    at += whole;
  }
  ::close(fd);
  return heard;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 30;
  const testing_support::TempDir temp;
  const fs::path& root = temp.path();
  const fs::path shipped = fs::path(ZIZO_SOURCE_DIR) / "resources";
  fs::create_directories(root / "resources");
  for (int i = 0; i < 4; ++i)
    fs::copy_file(shipped / ("click-" + std::to_string(i) + ".wav"),
                  root / "resources" / ("click-" + std::to_string(i) + ".wav"));
  std::ofstream(root / "resources" / "click-4.wav", std::ios::binary) << silent_wav(120);
  const host::PathResolver paths("com.tamsel.app", root);

  setenv("SDL_AUDIODRIVER", "disk", 1);
  std::atomic<zizo::AudioOutput*> outputs[2] = {nullptr, nullptr};
  std::vector<Case> cases;
  for (int c = 0; c < 2; ++c) {
    const fs::path file = root / (c ? "paused.raw" : "running.raw");
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    auto* slot = &outputs[c];
    auto player = zizo::ClickPlayer::create(paths, [slot] {
      auto output = zizo::open_default_audio_output();
      *slot = output.get();
      return output;
    });
    if (!player) {
      std::fprintf(stderr, "bench: %s\n", player.error().c_str());
      return 1;
    }
    while (!outputs[c].load()) std::this_thread::sleep_for(1ms);
    cases.push_back({c ? "paused" : "running", file, player->sender, slot, {}});
  }
  cases[0].sender.send(4);  // two minutes of silence: the output never pauses
  std::this_thread::sleep_for(300ms);

  std::mt19937 random(7);
  int status = 0;
  for (int round = 0; round < 2 + rounds && status == 0; ++round) {
    for (int k = 0; k < 2; ++k) {
      Case& c = cases[(round + k) % 2];
      // A click comes a while after the one before: the paused case waits for its pause and a
      // few periods more (the device's last period of the one before played out); both then
      // start at a random phase of the device period.
      while (c.name[0] == 'p' && !c.output->load()->paused()) std::this_thread::sleep_for(1ms);
      std::this_thread::sleep_for(50ms + std::chrono::microseconds(random() % 11'000));
      const off_t from = static_cast<off_t>(fs::file_size(c.file)) & ~off_t{3};
      const auto start = Clock::now();
      c.sender.send(round % 4);
      if (!heard_after(c.file, from, start + 5s)) {
        std::fprintf(stderr, "bench: no click heard (%s)\n", c.name);
        status = 1;
        break;
      }
      const std::chrono::duration<double, std::milli> took = Clock::now() - start;
      if (round >= 2) c.ms.push_back(took.count());
      std::this_thread::sleep_for(150ms);  // the click played out (75 ms)
    }
  }
  if (status == 0) {
    auto median = [](std::vector<double> v) {
      std::sort(v.begin(), v.end());
      return v[v.size() / 2];
    };
    const double running = median(cases[0].ms), paused = median(cases[1].ms);
    std::printf(
        "click latency: running median %.2f ms, paused median %.2f ms, ratio %.2f (%d rounds)\n",
        running, paused, paused / running, rounds);
  }
  return status;
}
