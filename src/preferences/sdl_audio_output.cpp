// The default audio output through SDL: one device opened for 32-bit float, fed by a mixer from
// SDL's audio thread.
#include <SDL.h>

#include <memory>
#include <span>

#include "preferences/click_audio.h"

namespace zizo {
namespace {

class SdlAudioOutput final : public AudioOutput {
 public:
  SdlAudioOutput() = default;
  ~SdlAudioOutput() override {
    if (device_) SDL_CloseAudioDevice(device_);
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
    SDL_PauseAudioDevice(device_, 0);
    return true;
  }

  AudioFormat format() const override { return format_; }
  bool play(std::vector<float> samples) override {
    mixer_.add(std::move(samples));
    return true;
  }

 private:
  static void SDLCALL fill(void* self, Uint8* stream, int length) {
    auto* out = reinterpret_cast<float*>(stream);
    static_cast<SdlAudioOutput*>(self)->mixer_.render(
        std::span<float>(out, static_cast<std::size_t>(length) / sizeof(float)));
  }

  SDL_AudioDeviceID device_ = 0;
  AudioFormat format_;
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
