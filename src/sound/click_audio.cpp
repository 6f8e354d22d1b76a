/*
 * Mixes interleaved float sounds for an audio output and turns WAV bytes into such sounds through
 * SDL. The mixer keeps a list of voices, each a whole sound with a read position, behind one
 * mutex: add() appends a voice, render() sums every voice into the output block and drops the
 * finished ones, and remaining() reports the longest unplayed tail. decode_wav loads the WAV and
 * converts it to 32-bit float in the requested channel count and rate.
 */
#include "sound/click_audio.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace zizo {

void Mixer::add(std::vector<float> samples) {
  // An empty sound is dropped here rather than becoming a voice that would only be erased on the
  // next render.
  if (samples.empty()) return;
  std::lock_guard lock(mutex_);
  voices_.push_back({std::move(samples), 0});
}

void Mixer::render(std::span<float> out) {
  // The block starts as silence, so output past the end of every voice stays zero and the voices
  // are summed onto it.
  std::fill(out.begin(), out.end(), 0.0f);
  std::lock_guard lock(mutex_);
  for (Voice& v : voices_) {
    // Each voice gives at most one block: with 1024 samples asked and 300 left, it adds 300 and
    // reaches its end.
    const std::size_t n = std::min(out.size(), v.samples.size() - v.position);
    const float* from = v.samples.data() + v.position;
    for (std::size_t i = 0; i < n; ++i) out[i] += from[i];
    v.position += n;
  }
  std::erase_if(voices_, [](const Voice& v) { return v.position >= v.samples.size(); });
}

std::size_t Mixer::playing() const {
  std::lock_guard lock(mutex_);
  return voices_.size();
}

std::size_t Mixer::remaining() const {
  std::lock_guard lock(mutex_);
  std::size_t most = 0;
  for (const Voice& v : voices_) most = std::max(most, v.samples.size() - v.position);
  return most;
}

std::expected<std::vector<float>, std::string> decode_wav(std::span<const uint8_t> bytes,
                                                          AudioFormat format) {
  if (bytes.empty()) return std::unexpected(std::string("no audio data"));
  SDL_RWops* source = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  if (!source) return std::unexpected(std::string(SDL_GetError()));
  SDL_AudioSpec spec{};
  Uint8* pcm = nullptr;
  Uint32 length = 0;
  // The source is closed by the loader (freesrc = 1), whatever it finds.
  if (!SDL_LoadWAV_RW(source, 1, &spec, &pcm, &length))
    return std::unexpected(std::string(SDL_GetError()));
  std::unique_ptr<Uint8, decltype(&SDL_FreeWAV)> loaded(pcm, &SDL_FreeWAV);

  SDL_AudioCVT cvt;
  const int built = SDL_BuildAudioCVT(&cvt, spec.format, spec.channels, spec.freq, AUDIO_F32SYS,
                                      static_cast<Uint8>(format.channels), format.rate);
  if (built < 0) return std::unexpected(std::string(SDL_GetError()));
  // SDL_ConvertAudio works in place and may need up to len_mult times the input, so the buffer is
  // sized for that, at least the input length.
  std::vector<Uint8> work(static_cast<std::size_t>(length) * std::max(cvt.len_mult, 1));
  std::memcpy(work.data(), pcm, length);
  std::size_t converted = length;
  // A result of zero from SDL_BuildAudioCVT means the data already has the wanted form and is used
  // unchanged.
  if (built > 0) {
    cvt.buf = work.data();
    cvt.len = static_cast<int>(length);
    if (SDL_ConvertAudio(&cvt) < 0) return std::unexpected(std::string(SDL_GetError()));
    converted = static_cast<std::size_t>(cvt.len_cvt);
  }
  // Trailing bytes too few to fill a whole float are dropped.
  std::vector<float> samples(converted / sizeof(float));
  std::memcpy(samples.data(), work.data(), samples.size() * sizeof(float));
  return samples;
}

}  // namespace zizo
