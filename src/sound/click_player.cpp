/*
 * Creates the click channel, reads the sounds up front and runs the worker that turns received
 * indices into played sounds. The worker alternates between waiting with a time limit while a
 * sound plays and waiting indefinitely once the output is paused.
 */
#include "sound/click_player.h"

#include <memory>
#include <variant>

#include "host/run/spawn.h"
#include "sound/click_sounds.h"

namespace zizo {

std::pair<ClickSender, ClickReceiver> make_click_channel() {
  return host::make_mailbox<std::size_t>();
}

void click_sound_worker(ClickReceiver receiver, std::vector<std::vector<uint8_t>> sounds,
                        AudioOutputOpener open_output) {
  std::unique_ptr<AudioOutput> output = open_output ? open_output() : nullptr;
  if (!output) return;
  const AudioFormat format = output->format();
  for (;;) {
    // While a sound plays, wake when it should have ended to pause the output; paused, wait.
    std::optional<std::size_t> index;
    if (const auto left = output->pause_when_silent()) {
      auto next = receiver.receive_for(*left);
      if (std::holds_alternative<ClickReceiver::Closed>(next)) break;
      // A timeout loops back to pause_when_silent, which pauses the output once the mixer has run
      // dry.
      if (std::holds_alternative<ClickReceiver::TimedOut>(next)) continue;
      index = std::get<std::size_t>(next);
    } else if (!(index = receiver.receive())) {
      break;
    }
    // Every index selects a sound modulo the count, so 7 with five sounds plays sound 2; the bytes
    // are decoded anew each time.
    auto samples = decode_wav(sounds[*index % sounds.size()], format);
    if (!samples) continue;
    (void)output->play(std::move(*samples));
  }
}

std::expected<ClickPlayer, std::string> ClickPlayer::create(const host::PathResolver& paths,
                                                            AudioOutputOpener open_output) {
  std::vector<std::vector<uint8_t>> sounds;
  sounds.reserve(kClickSoundCount);
  for (std::size_t i = 0; i < kClickSoundCount; ++i) {
    auto bytes = read_click_sound(paths, i);
    // Reading stops at the first failure, before the channel is made or any thread is started.
    if (!bytes) return std::unexpected(bytes.error());
    sounds.push_back(std::move(*bytes));
  }
  auto [sender, receiver] = make_click_channel();
  // The move-only receiver travels in a shared pointer so that the lambda holding it stays
  // copyable.
  host::spawn_detached([receiver = std::make_shared<ClickReceiver>(std::move(receiver)),
                        sounds = std::move(sounds),
                        open_output = std::move(open_output)]() mutable {
    click_sound_worker(std::move(*receiver), std::move(sounds), std::move(open_output));
  });
  return ClickPlayer{std::move(sender)};
}

}  // namespace zizo
