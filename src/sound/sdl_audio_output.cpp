// The default audio output through SDL: one device opened for 32-bit float, fed by a mixer from
// SDL's audio thread, and paused whenever the mixer has nothing left to play.
#include <SDL.h>

#include <memory>
#include <span>

#include "sound/click_audio.h"

namespace zizo {
namespace {

class SdlAudioOutput final : public AudioOutput {
 public:
  SdlAudioOutput() = default;
  ~SdlAudioOutput() override {
    if (device_) {
      // Closing waits for SDL's audio thread, which must not be parked on our lock then.
      if (paused_) SDL_UnlockAudioDevice(device_);
      SDL_CloseAudioDevice(device_);
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  bool open() {
    SDL_AudioSpec wanted{};
    // The device's own rate and channel count when the driver can tell them.
    if (SDL_GetDefaultAudioInfo(nullptr, &wanted, 0) != 0 || wanted.freq <= 0 ||
        wanted.channels == 0) {
      wanted.freq = 48'000;
      wanted.channels = 2;
    }
    wanted.format = AUDIO_F32SYS;
    wanted.samples = 512;
    wanted.callback = &SdlAudioOutput::fill;
    wanted.userdata = this;
    SDL_AudioSpec got{};
    device_ =
        SDL_OpenAudioDevice(nullptr, 0, &wanted, &got,
                            SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (device_ == 0) return false;
    format_ = {got.freq, got.channels};
    period_ = std::chrono::nanoseconds(std::chrono::seconds(got.samples)) / got.freq;
    // SDL opens the device paused; it stays so until the first sound.
    pause();
    return true;
  }

  AudioFormat format() const override { return format_; }

  bool play(std::vector<float> samples) override {
    mixer_.add(std::move(samples));
    if (paused_) {
      // Running before the lock goes, so the parked thread's first pass mixes the new sound.
      SDL_PauseAudioDevice(device_, 0);
      SDL_UnlockAudioDevice(device_);
      paused_ = false;
    }
    return true;
  }

  std::optional<std::chrono::nanoseconds> pause_when_silent() override {
    if (paused_) return std::nullopt;
    if (const std::size_t left = mixer_.remaining(); left > 0) {
      const auto frames = static_cast<long long>(left / static_cast<std::size_t>(format_.channels));
      // At least one period, so that a sound about to end is not polled for in a loop.
      return std::max(period_,
                      std::chrono::nanoseconds(std::chrono::seconds(frames)) / format_.rate);
    }
    pause();
    return std::nullopt;
  }

  bool paused() const override { return SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_PAUSED; }

 private:
  // A paused SDL 2 device still runs its thread, writing silence every period; holding the
  // device's lock parks that thread until the next sound. What was mixed last is already with
  // the device and plays out.
  void pause() {
    SDL_LockAudioDevice(device_);
    SDL_PauseAudioDevice(device_, 1);
    paused_ = true;
  }

  static void SDLCALL fill(void* self, Uint8* stream, int length) {
    auto* out = reinterpret_cast<float*>(stream);
    static_cast<SdlAudioOutput*>(self)->mixer_.render(
        std::span<float>(out, static_cast<std::size_t>(length) / sizeof(float)));
  }

  SDL_AudioDeviceID device_ = 0;
  AudioFormat format_;
  std::chrono::nanoseconds period_{};
  bool paused_ = false;  // and the device's lock held; the owning thread's alone
  Mixer mixer_;
};

}  // namespace

std::unique_ptr<AudioOutput> open_default_audio_output() {
  // Signals stay the program's own.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
  auto output = std::make_unique<SdlAudioOutput>();
  if (!output->open()) return nullptr;
  return output;
}

}  // namespace zizo
