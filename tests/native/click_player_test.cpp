/*
 * Tests the click-sound player and its audio parts. ClickPlayer::create reads five click WAVs from
 * the resources directory and starts a worker fed through `sender`; the worker decodes each sound
 * and hands it to an AudioOutput made by the given factory. A FakeOutput records the sample count
 * of each play, so the order of sounds can be checked. Other tests set environment variables to
 * use SDL's disk driver as a device whose output lands in a file. The Mixer, decode_wav and
 * open_default_audio_output are also tested on their own.
 */
#include "sound/click_player.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "program_harness.h"
#include "sound/click_audio.h"
#include "temp_dir.h"

namespace {

using namespace testing_support;
using namespace std::chrono_literals;
using zizo::AudioFormat;

// A mono 16-bit WAV of `frames` frames at `rate`, each sample `level`.
std::string wav(uint32_t frames, uint32_t rate = 48'000, int16_t level = 8'000) {
  // Each helper copies the value's in-memory bytes into a string.
  auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
  std::string data;
  for (uint32_t i = 0; i < frames; ++i) data += u16(static_cast<uint16_t>(level));
  // The RIFF size is 36 plus the data, the bytes after its own 8-byte header. fmt is 16 bytes:
  // format 1, one channel, the rate, byte rate rate * 2, block align 2, 16 bits.
  return "RIFF" + u32(36 + static_cast<uint32_t>(data.size())) + "WAVEfmt " + u32(16) + u16(1) +
         u16(1) + u32(rate) + u32(rate * 2) + u16(2) + u16(16) + "data" +
         u32(static_cast<uint32_t>(data.size())) + data;
}

// Records what the worker hands over; the sound of index i is 100 * (i + 1) frames long, so
// each play tells which sound it was.
class FakeOutput final : public zizo::AudioOutput {
 public:
  // Shared by the test and every output the factory makes; the mutex guards `plays` across the
  // worker thread and the test.
  struct Log {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<size_t> plays;  // sample counts
    bool wait_for(size_t n) {
      std::unique_lock lock(mutex);
      // Waits up to 10 s for n plays and returns false on timeout.
      return changed.wait_for(lock, 10s, [&] { return plays.size() >= n; });
    }
    std::vector<size_t> taken() {
      std::lock_guard lock(mutex);
      return plays;
    }
  };
  explicit FakeOutput(std::shared_ptr<Log> log) : log_(std::move(log)) {}
  // 48 kHz mono matches the fixtures' WAVs, so 100 * (i + 1) frames arrive as exactly that many
  // samples.
  AudioFormat format() const override { return {48'000, 1}; }
  bool play(std::vector<float> samples) override {
    {
      std::lock_guard lock(log_->mutex);
      log_->plays.push_back(samples.size());
    }
    // The lock is released before notifying, so the woken waiter can take it at once.
    log_->changed.notify_all();
    return true;
  }

 private:
  std::shared_ptr<Log> log_;
};

class ClickPlayer : public ::testing::Test {
 protected:
  ClickPlayer() {
    for (int i = 0; i < 5; ++i)
      dir.write("resources/click-" + std::to_string(i) + ".wav", wav(100 * (i + 1)));
  }
  host::PathResolver paths() const { return host::PathResolver("com.tamsel.app", dir.path()); }
  std::expected<zizo::ClickPlayer, std::string> create() {
    // Each output the factory makes shares the same log through the copied pointer.
    return zizo::ClickPlayer::create(paths(),
                                     [log = log] { return std::make_unique<FakeOutput>(log); });
  }
  TempDir dir;
  std::shared_ptr<FakeOutput::Log> log = std::make_shared<FakeOutput::Log>();
};

TEST_F(ClickPlayer, EachIndexPlaysItsSoundModuloFive) {
  auto player = create();
  ASSERT_TRUE(player) << player.error();
  // Index modulo five picks the sound: 7 gives 2, 300 samples; 0 and 5 give 100; 4 gives 500; 13
  // gives 3, 400.
  for (size_t index : {7, 0, 5, 4, 13}) EXPECT_TRUE(player->sender.send(index));
  ASSERT_TRUE(log->wait_for(5));
  EXPECT_EQ(log->taken(), (std::vector<size_t>{300, 100, 100, 500, 400}));
}

TEST_F(ClickPlayer, TenQuickPressesAllPlay) {
  auto player = create();
  ASSERT_TRUE(player);
  for (size_t i = 0; i < 10; ++i) player->sender.send(i);
  ASSERT_TRUE(log->wait_for(10));
  EXPECT_EQ(log->taken().size(), 10u);
}

TEST_F(ClickPlayer, ASoundThatDoesNotDecodeIsSkippedAndTheOthersPlay) {
  // The file exists and reads, but it fails to decode once played.
  dir.write("resources/click-3.wav", "just some text, no audio\n");
  auto player = create();
  ASSERT_TRUE(player) << player.error();  // read, so start-up succeeds
  for (size_t i = 0; i < 5; ++i) player->sender.send(i);
  player->sender.send(0);
  ASSERT_TRUE(log->wait_for(5));
  // Six sends yield five plays: index 3 played nothing, and the sounds before and after it still
  // played.
  EXPECT_EQ(log->taken(), (std::vector<size_t>{100, 200, 300, 500, 100}));
}

TEST_F(ClickPlayer, WithoutAnOutputTheWorkerEndsAndSendsAreDropped) {
  auto player = zizo::ClickPlayer::create(paths(), [] { return nullptr; });
  ASSERT_TRUE(player);
  bool closed = false;
  // Polls for up to 500 x 5 ms. A send returns false once the worker has ended.
  for (int i = 0; i < 500 && !closed; ++i) {
    closed = !player->sender.send(0);
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(closed);
}

TEST_F(ClickPlayer, AMissingSoundFailsTheStartUpStepAndThePlayCommand) {
  std::filesystem::remove(dir / "resources/click-3.wav");
  // This is the exact message the start-up step and the program's log must carry.
  const std::string read_error =
      "failed to read " + (dir / "resources/click-3.wav").string() + ": No such file or directory";
  auto player = create();
  ASSERT_FALSE(player);
  EXPECT_EQ(player.error(), read_error);

  TempHome home;
  testing::internal::CaptureStderr();
  // The program still starts; the failed player is logged to stderr rather than stopping it.
  auto app = start_program({.resource_dir = dir.path()});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("failed to init click player: " + read_error + "\n"), std::string::npos)
      << err;
  // Because the player was never registered, the play command fails on its missing state.
  EXPECT_EQ(error_text(call(*app, "play_click_sound", R"({"index":1})")),
            "state `player` of command `play_click_sound` is not registered: it must be "
            "registered before the command is used");
  // The page's other sound command reads the file anew and does not need the player.
  std::string bytes;
  const std::string first = dir.read("resources/click-0.wav").value();
  // The expected answer is the file's bytes as a JSON array of numbers.
  for (unsigned char b : first) bytes += (bytes.empty() ? "" : ",") + std::to_string(b);
  EXPECT_EQ(ok_text(call(*app, "get_click_audio")), "[" + bytes + "]");
}

// Polls `done` for up to ten seconds.
template <typename F>
bool eventually(F done) {
  // Polls every millisecond until done() holds or ten seconds pass.
  for (auto until = std::chrono::steady_clock::now() + 10s;
       std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(1ms))
    if (done()) return true;
  return false;
}

// Between clicks the output is paused: SDL's disk driver, which writes what the device plays in
// real time, silence included, then writes nothing at all.
TEST_F(ClickPlayer, TheOutputIsPausedWhenNothingPlaysAndPlaysWhenAClickIsQueued) {
  ScopedEnv driver("SDL_AUDIODRIVER", "disk");
  ScopedEnv file("SDL_DISKAUDIOFILE", (dir / "out.raw").string());
  // 14'400 frames at 48 kHz is 0.3 s, long enough to observe the output unpaused.
  dir.write("resources/click-2.wav", wav(14'400));  // 0.3 s
  std::atomic<zizo::AudioOutput*> opened{nullptr};
  auto player = zizo::ClickPlayer::create(paths(), [&] {
    auto output = zizo::open_default_audio_output();
    // The factory runs on the worker, so the test reads the output through an atomic.
    opened = output.get();
    return output;
  });
  ASSERT_TRUE(player) << player.error();
  auto size = [&] { return dir.read("out.raw").value_or("").size(); };
  // Settled: paused, and one period's silence (written before the pause took hold) at most.
  auto quiet = [&] {
    if (!opened.load() || !opened.load()->paused()) return false;
    const size_t before = size();
    std::this_thread::sleep_for(200ms);  // about twenty periods of the device
    return size() == before;
  };
  ASSERT_TRUE(eventually(quiet));

  // Bytes written before the click; only what follows is searched for the sound.
  const size_t idle = size();
  ASSERT_TRUE(player->sender.send(2));
  EXPECT_TRUE(eventually([&] { return !opened.load()->paused(); }));
  EXPECT_TRUE(eventually([&] {
    const std::string raw = dir.read("out.raw").value_or("");
    // Each 4-byte float after the idle mark is checked. The WAV level 8'000 of 32'768 is about
    // 0.24, above 0.2, while the idle silence is not.
    for (size_t at = idle; at + 4 <= raw.size(); at += 4) {
      float v;
      std::memcpy(&v, raw.data() + at, 4);
      if (v > 0.2f) return true;
    }
    return false;
  }));
  // Once the sound has played out the output pauses again, all of it handed to the device (the
  // disk driver writes through a stdio buffer, which may still hold its last period).
  ASSERT_TRUE(eventually(quiet));
  const auto format = opened.load()->format();
  // One device period is 512 frames of 4-byte floats in each channel.
  const size_t period = 512 * static_cast<size_t>(format.channels) * 4;
  // For example, at 48 kHz stereo, 0.3 s is 14'400 x 2 x 4 = 115'200 bytes. Up to one period,
  // 4'096 bytes, may still sit in the stdio buffer.
  EXPECT_GE(size() - idle + period,
            static_cast<size_t>(format.rate * 3 / 10 * format.channels * 4));
}

TEST(ClickAudio, TheMixerAddsOverlappingSoundsUntilEachEnds) {
  zizo::Mixer mixer;
  // One three-sample sound and one single-sample sound start together.
  mixer.add({0.25f, 0.25f, 0.25f});
  mixer.add({0.5f});
  std::vector<float> out(2);
  mixer.render(out);
  // Overlapping samples add: 0.25 + 0.5 = 0.75, and then 0.25 alone.
  EXPECT_EQ(out, (std::vector<float>{0.75f, 0.25f}));
  EXPECT_EQ(mixer.playing(), 1u);
  // One 0.25 is left of the first sound when a sound of -0.5 is added.
  mixer.add({-0.5f, -0.5f});
  std::vector<float> rest(3);
  mixer.render(rest);
  // -0.25 is the sum of both; -0.5 plays after the first ends, and 0 is silence once both are
  // done.
  EXPECT_EQ(rest, (std::vector<float>{-0.25f, -0.5f, 0.0f}));
  EXPECT_EQ(mixer.playing(), 0u);
}

TEST(ClickAudio, DecodingConvertsToTheOutputFormat) {
  // 4'410 frames at 44.1 kHz is 0.1 s, and level 16'384 is half of full scale.
  const std::string bytes = wav(4410, 44'100, 16'384);
  auto samples = zizo::decode_wav(
      std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), {48'000, 2});
  ASSERT_TRUE(samples) << samples.error();
  // 0.1 s at 48 kHz in two channels, give or take the converter's edge.
  EXPECT_NEAR(static_cast<double>(samples->size()), 9600.0, 64.0);
  // The middle sample, away from the converter's edges, keeps the level of 0.5.
  EXPECT_NEAR((*samples)[samples->size() / 2], 0.5f, 0.01f);

  const std::string text = "RIFF but no wave";
  EXPECT_FALSE(zizo::decode_wav(
      std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), {48'000, 2}));
}

TEST(ClickAudio, TheShippedSoundsDecode) {
  for (int i = 0; i < 5; ++i) {
    const auto bytes = file_text(std::filesystem::path(ZIZO_SOURCE_DIR) / "resources" /
                                 ("click-" + std::to_string(i) + ".wav"));
    ASSERT_TRUE(bytes) << i;
    auto samples = zizo::decode_wav(
        std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()), {48'000, 2});
    ASSERT_TRUE(samples) << i;
    // More than 2'000 samples means each shipped sound has real length once converted.
    EXPECT_GT(samples->size(), 2000u) << i;
  }
}

// SDL's disk driver stands in for a sound card: what is played lands in a file.
TEST(ClickAudio, TheDefaultOutputPlaysIntoTheDevice) {
  TempDir dir;
  ScopedEnv driver("SDL_AUDIODRIVER", "disk");
  ScopedEnv file("SDL_DISKAUDIOFILE", (dir / "out.raw").string());
  auto output = zizo::open_default_audio_output();
  ASSERT_TRUE(output);
  const AudioFormat format = output->format();
  EXPECT_GT(format.rate, 0);
  EXPECT_GT(format.channels, 0);
  // A tenth of a second at 0.5 in every channel of the device's own format.
  std::vector<float> tone(static_cast<size_t>(format.rate / 10 * format.channels), 0.5f);
  output->play(tone);
  bool heard = false;
  // Polls for up to 300 x 10 ms until a float above 0.4 appears in the file; the margin allows for
  // the converter.
  for (int i = 0; i < 300 && !heard; ++i) {
    std::this_thread::sleep_for(10ms);
    const auto raw = dir.read("out.raw").value_or("");
    for (size_t at = 0; at + 4 <= raw.size(); at += 4) {
      float v;
      std::memcpy(&v, raw.data() + at, 4);
      if (v > 0.4f) heard = true;
    }
  }
  // The device is closed before the result is checked.
  output.reset();
  EXPECT_TRUE(heard);
}

}  // namespace
