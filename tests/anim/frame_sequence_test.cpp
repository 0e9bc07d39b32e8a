#include "anim/frame_sequence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zoetra::anim {
namespace {

// One letter per frame: the entry, then the current and previous canvas, as
// "0A" for the key frame and "1BA" for a delta frame into B compared with A;
// a closing frame ends in "!".
std::string describe(const std::vector<FrameStep>& steps) {
  std::string text;
  for (const FrameStep& step : steps) {
    if (!text.empty()) text += ' ';
    text += std::to_string(step.entry);
    text += step.current == CanvasId::a ? 'A' : 'B';
    if (step.kind != FrameKind::key) text += step.previous == CanvasId::a ? 'A' : 'B';
    if (step.kind == FrameKind::closing) text += '!';
  }
  return text;
}

TEST(FrameSequence, OrderAndCanvasRoles) {
  const struct {
    std::size_t count;
    bool ping_pong;
    std::string frames;
  } cases[] = {
      {1, false, "0A 0BA!"},
      {1, true, "0A 0BA!"},
      {2, false, "0A 1BA 0AB!"},
      {2, true, "0A 1BA 0AB!"},
      {3, false, "0A 1BA 2AB 0BA!"},
      {3, true, "0A 1BA 2AB 1BA 0AB!"},
      {4, false, "0A 1BA 2AB 3BA 0AB!"},
      {4, true, "0A 1BA 2AB 3BA 2AB 1BA 0AB!"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(frame_sequence(c.count, c.ping_pong)), c.frames)
        << c.count << (c.ping_pong ? " with ping-pong" : "");
  }
}

TEST(FrameSequence, FrameCountAndNoPictureFollowsItself) {
  for (std::size_t n = 2; n <= 40; ++n) {
    for (const bool ping_pong : {false, true}) {
      const auto steps = frame_sequence(n, ping_pong);
      EXPECT_EQ(steps.size() - 1, ping_pong ? 2 * n - 2 : n) << n;
      for (std::size_t i = 1; i < steps.size(); ++i) {
        EXPECT_NE(steps[i].entry, steps[i - 1].entry) << n << " frame " << i;
        // Each frame compares with the canvas the frame before filled.
        EXPECT_EQ(steps[i].previous, steps[i - 1].current) << n << " frame " << i;
        EXPECT_NE(steps[i].previous, steps[i].current) << n << " frame " << i;
      }
      EXPECT_EQ(steps.back().kind, FrameKind::closing);
      EXPECT_EQ(steps.back().entry, 0u);
    }
  }
}

}  // namespace
}  // namespace zoetra::anim
