#pragma once
// The click sound player's managed state: the sending end of the click sound worker's channel.
// The channel is unbounded: send() never waits for the worker. Any thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/app/app.h"
#include "host/run/mailbox.h"
#include "sound/click_audio.h"

namespace zizo {

// Copyable; the channel stays open for receiving while any copy lives. send() answers false
// once the receiving end is gone (the worker has ended).
using ClickSender = host::MailboxSender<std::size_t>;
// Move-only; dropping it closes the channel for the senders.
using ClickReceiver = host::MailboxReceiver<std::size_t>;

std::pair<ClickSender, ClickReceiver> make_click_channel();

struct ClickPlayer {
  ClickSender sender;

  // Reads the five click sounds from the resource directory and starts the click sound worker
  // with them. Errors: the first sound that cannot be resolved or read; nothing is started then.
  // A worker thread that cannot be started stops the program. Any thread.
  static std::expected<ClickPlayer, std::string> create(
      const host::PathResolver& paths, AudioOutputOpener open_output = open_default_audio_output);
};

// The click sound worker's body: opens the output (without one it ends at once) and plays the
// sound of each index it receives, index modulo five, until every sender is gone. A sound that
// does not decode is skipped. Between sounds the output is paused.
void click_sound_worker(ClickReceiver receiver, std::vector<std::vector<uint8_t>> sounds,
                        AudioOutputOpener open_output);

}  // namespace zizo
