// The frame colouring of the 8-bit members: 15-bit words mapped without
// being drawn give the indices the drawn frame gets, frame after frame.
#include "palette/frame_colours.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace zoetra::palette {
namespace {

TEST(FrameColours, WordsMapAsTheirDrawnColours) {
  std::mt19937 random(7);
  Palette fixed;
  for (int i = 0; i < 40; ++i) {
    fixed.add({static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
               static_cast<std::uint8_t>(random())});
  }
  for (const bool six_bits : {false, true}) {
    const ColourPlan plan{.fixed = fixed, .choice = {}, .dither = false, .six_bits = six_bits};
    FrameColours by_words(plan);
    FrameColours by_pixels(plan);
    ASSERT_TRUE(by_words.maps_words());
    const std::size_t n = 3000;
    std::vector<HiColor> words(n);
    for (auto& w : words) w = static_cast<HiColor>(random());  // bit 15 too
    std::vector<HiColor> before;
    std::vector<std::uint8_t> indices(n, 0);
    std::vector<std::uint8_t> drawn(n);
    for (int frame = 0; frame < 3; ++frame) {
      std::vector<Rgba> pixels;
      for (const HiColor w : words) {
        pixels.push_back({expand5(red_of(w)), expand5(green_of(w)), expand5(blue_of(w)), 0xFF});
      }
      const auto shown = by_pixels.map(pixels, 50, drawn);
      ASSERT_TRUE(shown.ok());
      EXPECT_EQ(by_words.map_words(words, before, indices), **shown);
      EXPECT_EQ(indices, drawn) << "frame " << frame << (six_bits ? ", six bits" : "");
      before = words;
      // A few words change; most keep their place and their index.
      for (std::size_t i = 0; i < n; i += 1 + random() % 40)
        words[i] = static_cast<HiColor>(random());
    }
  }
  EXPECT_FALSE(FrameColours(ColourPlan{.fixed = fixed, .choice = {}, .dither = true}).maps_words());
  EXPECT_FALSE(FrameColours(ColourPlan{}).maps_words());
}

}  // namespace
}  // namespace zoetra::palette
