// Frames asked for in any order are the frames a walk from the start gives,
// across the kept canvases and up to a fault.
#include "web/frame_source.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "anim/reader.h"
#include "tests/view/view_test_support.h"

namespace zoetra::web {
namespace {

using view::testing::blank_canvas;
using view::testing::make_animation;

// A square that moves by a few pixels each picture: every frame differs.
std::vector<std::uint8_t> moving_square(std::size_t pictures) {
  // The canvases own the pixels and order borrows them. Moving a unique_ptr leaves its canvas
  // where it is, so the pointers stay good when the vector grows.
  std::vector<std::unique_ptr<FrameCanvas>> canvases;
  std::vector<const FrameCanvas*> order;
  for (std::size_t k = 0; k < pictures; ++k) {
    auto canvas = blank_canvas();
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 40; ++x) {
        // The remainders keep the square inside the 640 x 480 canvas: its far corner reaches at
        // most 599 + 39 = 638 across and 439 + 39 = 478 down. Picture 100 starts at (300, 260).
        canvas->at(static_cast<int>((k * 3) % 600) + x, static_cast<int>((k * 7) % 440) + y) =
            static_cast<HiColor>(0x1F + k);
      }
    }
    order.push_back(canvas.get());
    canvases.push_back(std::move(canvas));
  }
  return make_animation(order);
}

// Every frame, decoded in order.
std::vector<FrameCanvas> walk(std::span<const std::uint8_t> file) {
  // The reader's calls return something true on a fault. A bad header gives an empty list, and a
  // bad frame ends the list with the frames before it.
  std::vector<FrameCanvas> frames;
  anim::AnimationReader reader(file);
  if (reader.read_header()) return frames;
  auto canvas = blank_canvas();
  while (!reader.at_end() && !reader.next_frame(*canvas)) frames.push_back(*canvas);
  return frames;
}

TEST(FrameSource, AnyOrderGivesTheFramesOfAWalk) {
  const std::vector<std::uint8_t> file = moving_square(150);  // 151 frames, three kept stretches
  const std::vector<FrameCanvas> expected = walk(file);
  ASSERT_EQ(expected.size(), 151u);
  FrameSource source(file);
  EXPECT_EQ(source.frames_total(), 151u);
  // The order mixes steps forward, long jumps both ways, a repeat of 10, and requests on both
  // sides of 64 and 128.
  const std::vector<std::size_t> requests = {0,  1,  2,   150, 149, 64, 63, 65,  0,  128,
                                             10, 10, 127, 129, 1,   70, 71, 140, 30, 150};
  for (const std::size_t index : requests) {
    SCOPED_TRACE(index);
    const FrameCanvas* frame = source.frame(index);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(*frame == expected[index]);
  }
  // One past the last index gives null.
  EXPECT_EQ(source.frame(151), nullptr);
}

TEST(FrameSource, StopsAtAFaultAndShowsTheFramesBefore) {
  const std::vector<std::uint8_t> whole = moving_square(100);
  const std::vector<FrameCanvas> expected = walk(whole);
  anim::FrameInfo info;
  {
    // Where frame 80 begins.
    anim::AnimationReader reader(whole);
    ASSERT_FALSE(reader.read_header());
    auto canvas = blank_canvas();
    // Each call overwrites info, so after 81 calls it describes frame 80.
    for (int k = 0; k <= 80; ++k) ASSERT_FALSE(reader.next_frame(*canvas, &info));
  }
  // Thirty bytes of frame 80 remain, so frames 0 to 79 are whole and 80 cannot be decoded. The
  // total stays 101 after the cut.
  const std::vector<std::uint8_t> cut(
      whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(info.offset + 30));
  FrameSource source(cut);
  EXPECT_EQ(source.frames_total(), 101u);
  EXPECT_EQ(source.frames_playable(), 101u);  // not known before the walk meets it
  // Asking for 90 makes the source walk into the fault at 80, and only then does the playable
  // count drop.
  EXPECT_EQ(source.frame(90), nullptr);
  EXPECT_EQ(source.frames_playable(), 80u);
  // Frames before the fault must still be served after it was met, backwards and repeated too.
  for (const std::size_t index : {79u, 3u, 70u, 79u}) {
    SCOPED_TRACE(index);
    const FrameCanvas* frame = source.frame(index);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(*frame == expected[index]);
  }
  EXPECT_EQ(source.frame(80), nullptr);

  // Fifty bytes are too few for the header, so the source has a fault from the start and no
  // frames.
  const std::vector<std::uint8_t> headless(whole.begin(), whole.begin() + 50);
  FrameSource broken(headless);
  EXPECT_TRUE(broken.header_fault().has_value());
  EXPECT_EQ(broken.frames_total(), 0u);
  EXPECT_EQ(broken.frame(0), nullptr);
}

}  // namespace
}  // namespace zoetra::web
