#pragma once
// Click sound audio: the output the click sound worker plays into, the float mixer behind it and
// the WAV decoder. Threads as marked.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zizo {

// Interleaved 32-bit float samples at `rate` frames per second.
struct AudioFormat {
  int rate = 48'000;
  int channels = 2;
  bool operator==(const AudioFormat&) const = default;
};

// An open audio output. play() hands over a whole sound in the output's format; it is added to
// whatever is already playing and plays to its end, and sets a paused output running again.
// The thread that opened the output makes every call.
class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  virtual AudioFormat format() const = 0;
  virtual bool play(std::vector<float> samples) = 0;
  // Pauses the output once nothing is left to play, so that it costs nothing between sounds.
  // Answers how long the sounds still playing last, or nothing once the output is paused (or
  // cannot pause), when there is nothing to wait for.
  virtual std::optional<std::chrono::nanoseconds> pause_when_silent() { return std::nullopt; }
  virtual bool paused() const { return false; }
};

// Opens the output; null when there is none.
using AudioOutputOpener = std::function<std::unique_ptr<AudioOutput>()>;

// The system's default audio output device.
std::unique_ptr<AudioOutput> open_default_audio_output();

// Sums every sound handed to it; a sound leaves once it has played to its end. add() from any
// thread, render() from the audio thread.
class Mixer {
 public:
  void add(std::vector<float> samples);
  // Fills `out` (interleaved samples) with the sum of the playing sounds, silence past them.
  void render(std::span<float> out);
  std::size_t playing() const;
  // Samples (per channel: divide by the channel count for frames) left of the longest sound.
  std::size_t remaining() const;

 private:
  struct Voice {
    std::vector<float> samples;
    std::size_t position = 0;
  };
  mutable std::mutex mutex_;
  std::vector<Voice> voices_;
};

// Decodes WAV data held in memory, recognised by its content, and converts it to `format`.
// An error for data that is no WAV the decoder knows. Any thread.
std::expected<std::vector<float>, std::string> decode_wav(std::span<const uint8_t> bytes,
                                                          AudioFormat format);

}  // namespace zizo
