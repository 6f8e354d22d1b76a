// The streak badge's frames: the strip the page hands over, the frame for a time of the flicker,
// and the commands that carry them to the window (recorded by the headless backend).
#include <gtest/gtest.h>

#include <cmath>
#include <future>

#include "host/backend/overlay_frames.h"
#include "host/base/base64.h"
#include "program_harness.h"

namespace {

using namespace testing_support;

// Five frames of 4 x 3 pixels: red, green, blue, white at half alpha, black.
std::string fixture_strip() {
  return *file_text(std::filesystem::path(ZIZO_SOURCE_DIR) / "tests/fixtures/badge_strip.png");
}

std::span<const uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(OverlayFrames, SplitsTheStripIntoEqualFrames) {
  const std::string png = fixture_strip();
  auto frames = host::OverlayFrames::from_png(bytes(png), 5, "badge");
  ASSERT_TRUE(frames) << frames.error();
  const auto& f = **frames;
  EXPECT_EQ(f.count(), 5u);
  EXPECT_EQ(f.frame_width(), 4u);
  EXPECT_EQ(f.frame_height(), 3u);
  const uint8_t first_pixel[][4] = {
      {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 128}, {0, 0, 0, 255}};
  for (uint32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const auto frame = f.frame(i);
    ASSERT_EQ(frame.size(), 4u * 3 * 4);
    // Every pixel of a frame is its own colour: no row of a neighbour crept in.
    for (size_t p = 0; p < frame.size(); p += 4)
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(frame[p + c], first_pixel[i][c], 1);
  }
}

// A PNG signature and header claiming `width` x `height`, then no image at all: a strip refused
// for its size is refused from the header, before any pixel is decoded.
std::string header_only(uint32_t width, uint32_t height, size_t bytes = 64) {
  std::string png = fixture_strip().substr(0, 33);
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = static_cast<char>(width >> (24 - 8 * i));
    png[20 + i] = static_cast<char>(height >> (24 - 8 * i));
  }
  png.resize(bytes, 'x');
  return png;
}

TEST(OverlayFrames, StripsThatAreNoBadgeAreRefusedFromTheHeader) {
  const std::string png = fixture_strip();
  struct Case {
    const char* name;
    std::string png;
    uint32_t count;
    const char* reason;
  } cases[] = {
      {"no frames", png, 0, "1 to 1024 frames"},
      {"too many frames", png, 1025, "1 to 1024 frames"},
      {"height not shared evenly", png, 4, "15 pixels high does not hold 4 frames"},
      {"frames one pixel high", png, 15, ""},
      {"not a PNG", "GIF89a......................", 5, "no PNG header"},
      {"cut short", png.substr(0, png.size() / 2), 5, "no PNG image"},
      {"65536 x 65536", header_only(65536, 65536), 1, "larger than any badge's"},
      {"more pixels than a strip", header_only(200, 93 * 200), 93, "larger than any badge's"},
      {"frames too wide", header_only(257, 93 * 10), 93, "257 x 10 pixels are no badge"},
      {"frames too high", header_only(10, 2 * 257), 2, "10 x 257 pixels are no badge"},
      {"the page's strip at scale 4", header_only(152, 93 * 164), 93, "larger than any badge's"},
      {"a file too long", header_only(38, 93 * 41, (1 << 20) + 1), 93, "1048577 bytes"},
      {"the page's strip at scale 3, not an image", header_only(114, 93 * 123), 93, "no PNG image"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto frames = host::OverlayFrames::from_png(bytes(c.png), c.count, "badge");
    if (std::string(c.reason).empty()) {
      EXPECT_TRUE(frames);
      continue;
    }
    ASSERT_FALSE(frames);
    EXPECT_NE(frames.error().find(c.reason), std::string::npos) << frames.error();
  }
}

TEST(OverlayFrames, PlacesAreTheSizeOfABadge) {
  const std::pair<host::LogicalRect, const char*> cases[] = {
      {{316, -6, 38, 41}, ""},
      {{-30, 900, 64, 64}, ""},
      {{0, 0, 65, 41}, "65 x 41 pixels is larger than any badge's"},
      {{0, 0, 38, 32000}, "larger than any badge's"},
      {{0, 0, 0, 41}, "a width and a height"},
      {{1e300, 0, 38, 41}, "finite numbers"},
      {{0, NAN, 38, 41}, "finite numbers"},
  };
  for (const auto& [rect, reason] : cases) {
    SCOPED_TRACE(rect.width);
    auto ok = host::check_overlay_rect(rect, "badge");
    if (!*reason) {
      EXPECT_TRUE(ok) << ok.error();
      continue;
    }
    ASSERT_FALSE(ok);
    EXPECT_NE(ok.error().find(reason), std::string::npos) << ok.error();
  }
}

TEST(OverlayFrames, TheFlickerGoesThereAndBackInEvenSteps) {
  auto frames = host::OverlayFrames::from_png(bytes(fixture_strip()), 5, "badge");
  ASSERT_TRUE(frames);
  // Each of the five frames holds a fifth of the 1.5 s way; the way back runs them backwards.
  const std::pair<double, uint32_t> cases[] = {
      {0, 0},
      {299, 0},
      {300, 1},
      {750, 2},
      {1199, 3},
      {1200, 4},
      {1500, 4},
      {1799, 4},
      {1801, 3},
      {2250, 2},
      {2999, 0},
      {3000, 0},
      {3300, 1},
      {-5, 0},
      {NAN, 0},
      {INFINITY, 0},
      {1500 + 3000 * 1e6, 4},
  };
  for (auto [ms, frame] : cases) {
    SCOPED_TRACE(ms);
    EXPECT_EQ((*frames)->frame_at(ms), frame);
  }
  // A strip of one frame holds still.
  auto one = host::OverlayFrames::from_png(bytes(fixture_strip()), 1, "badge");
  ASSERT_TRUE(one);
  EXPECT_EQ((*one)->frame_at(700), 0u);
}

// --- the commands, from the main window's page --------------------------------------------------

struct Commands : ::testing::Test {
  TempHome home;
  std::unique_ptr<RunningApp> app = start_program();
  std::string strip = host::encode_base64(fixture_strip());

  std::string show_args(const std::string& extra = "") {
    return R"({"strip":")" + strip +
           R"(","frames":5,"x":316,"y":-6,"width":38,"height":41,"reducedMotion":false)" + extra +
           "}";
  }
  std::optional<host::OverlayFramesShow> badge() {
    return app->on_main([&] { return app->backend().window("main")->overlay_frames(); });
  }
  std::vector<std::string> calls() {
    return app->on_main([&] { return app->backend().window("main")->overlay_frames_calls(); });
  }
};

TEST_F(Commands, TheWindowShowsMovesAndHidesTheFrames) {
  app->on_main([&] { app->backend().set_draws_overlay_frames(true); });
  EXPECT_EQ(ok_text(call(*app, "show_badge_frames", show_args())), R"({"drawn":true})");
  auto shown = badge();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->frames->count(), 5u);
  EXPECT_EQ(shown->rect, (host::LogicalRect{316, -6, 38, 41}));
  EXPECT_FALSE(shown->reduced_motion);

  EXPECT_EQ(ok_text(call(*app, "place_badge_frames", R"({"x":316,"y":38,"width":38,"height":41})")),
            "null");
  EXPECT_EQ(badge()->rect, (host::LogicalRect{316, 38, 38, 41}));
  EXPECT_EQ(ok_text(call(*app, "hide_badge_frames")), "null");
  EXPECT_FALSE(badge());
  // Moving or hiding what is not shown is no error.
  EXPECT_EQ(ok_text(call(*app, "place_badge_frames", R"({"x":1,"y":1,"width":1,"height":1})")),
            "null");
  EXPECT_EQ(ok_text(call(*app, "hide_badge_frames")), "null");
  EXPECT_EQ(calls(), (std::vector<std::string>{"show", "place", "hide"}));

  EXPECT_EQ(ok_text(call(*app, "show_badge_frames",
                         show_args().replace(show_args().find("false"), 5, "true"))),
            R"({"drawn":true})");
  EXPECT_TRUE(badge()->reduced_motion);
}

TEST_F(Commands, AWindowThatDrawsNoBadgeLeavesItToThePage) {
  // As in a browser (the e2e test host): the page keeps its own flame.
  EXPECT_EQ(ok_text(call(*app, "show_badge_frames", show_args())), R"({"drawn":false})");
  EXPECT_FALSE(badge());
}

TEST_F(Commands, BadArgumentsAreRefusedAndShowNothing) {
  app->on_main([&] { app->backend().set_draws_overlay_frames(true); });
  const std::string no_png = host::encode_base64("not a png");
  struct Case {
    std::string args;
    const char* key;
    const char* reason;
  } cases[] = {
      {"{}", "strip", "missing required key strip"},
      {R"({"strip":5,"frames":5,"x":0,"y":0,"width":38,"height":41,"reducedMotion":false})",
       "strip", "expected a string"},
      {show_args().replace(show_args().find("\"frames\":5"), 10, "\"frames\":2.5"), "frames",
       "whole number of frames"},
      {show_args().replace(show_args().find("\"frames\":5"), 10, "\"frames\":4"), "strip",
       "does not hold 4 frames"},
      {show_args().replace(show_args().find("\"width\":38"), 10, "\"width\":0"), "x",
       "a width and a height"},
      {show_args().replace(show_args().find("\"x\":316"), 7, "\"x\":1e300"), "x", "finite"},
      {show_args().replace(show_args().find("\"y\":-6"), 6, "\"y\":\"-6\""), "y",
       "expected a number"},
      {show_args().replace(show_args().find("false"), 5, "0"), "reducedMotion",
       "expected a boolean"},
      {show_args().replace(1, 10 + strip.size(), "\"strip\":\"@@@@\""), "strip",
       "Invalid base64 input"},
      {show_args().replace(1, 10 + strip.size(), "\"strip\":\"" + no_png + "\""), "strip",
       "no PNG image"},
      {show_args().replace(1, 10 + strip.size(),
                           "\"strip\":\"" + host::encode_base64(header_only(4096, 4096)) + "\""),
       "strip", "larger than any badge's"},
      {show_args().replace(show_args().find("\"width\":38"), 10, "\"width\":32000"), "x",
       "larger than any badge's"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.substr(0, 120));
    const std::string error = error_text(call(*app, "show_badge_frames", c.args));
    EXPECT_NE(
        error.find(std::string("invalid args `") + c.key + "` for command `show_badge_frames`"),
        std::string::npos)
        << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  EXPECT_FALSE(badge());
  EXPECT_NE(error_text(call(*app, "place_badge_frames", R"({"x":0,"y":0,"width":-1,"height":4})"))
                .find("a width and a height"),
            std::string::npos);
  EXPECT_NE(
      error_text(call(*app, "place_badge_frames", R"({"x":0,"y":0,"width":32000,"height":32000})"))
          .find("larger than any badge's"),
      std::string::npos);
  EXPECT_TRUE(calls().empty());
}

TEST_F(Commands, FramesStillDecodingWhenTheBadgeIsHiddenNeverComeUp) {
  app->on_main([&] { app->backend().set_draws_overlay_frames(true); });
  std::promise<std::string> shown, hidden;
  const std::string show = app->request("show_badge_frames", show_args());
  const std::string hide = app->request("hide_badge_frames");
  // Both in one turn of the main loop: the strip cannot be decoded between them.
  app->on_main([&] {
    auto* w = app->backend().window("main");
    w->message("zizo://localhost", show, [&](std::string t) { shown.set_value(std::move(t)); });
    w->message("zizo://localhost", hide, [&](std::string t) { hidden.set_value(std::move(t)); });
  });
  EXPECT_EQ(ok_text(host::json::parse(hidden.get_future().get())), "null");
  EXPECT_EQ(ok_text(host::json::parse(shown.get_future().get())), R"({"drawn":false})");
  EXPECT_FALSE(badge());

  // A move while the frames are decoded puts them where the page says they are now.
  std::promise<std::string> shown_again, placed;
  const std::string place =
      app->request("place_badge_frames", R"({"x":300,"y":50,"width":38,"height":41})");
  app->on_main([&] {
    auto* w = app->backend().window("main");
    w->message("zizo://localhost", show,
               [&](std::string t) { shown_again.set_value(std::move(t)); });
    w->message("zizo://localhost", place, [&](std::string t) { placed.set_value(std::move(t)); });
  });
  EXPECT_EQ(ok_text(host::json::parse(shown_again.get_future().get())), R"({"drawn":true})");
  EXPECT_EQ(badge()->rect, (host::LogicalRect{300, 50, 38, 41}));
}

}  // namespace
