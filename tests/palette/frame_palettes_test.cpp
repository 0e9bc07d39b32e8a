/*
 * Feeds runs of frames to one FramePalettes and checks how each palette follows from the one
 * before. Small frames are built from numbered colours, so what two frames share is known from
 * their ranges; large ones hold thousands of colours and force a choice. The next() calls must
 * keep their order, since results are compared with earlier ones. A FrameMapper turns pixels into
 * indices to show what the palette makes of them.
 */
#include "palette/frame_palettes.h"

#include <gtest/gtest.h>

#include <set>

#include "palette/mapper.h"
#include "tests/palette/colour_test_support.h"

namespace zoetra::palette {
namespace {

using testing::opaque;

// Red is i itself, so numbers below 256 give distinct colours and red tells which number a slot
// holds. From 256 on red wraps, but blue still differs: 200 for 0, 72 for 256.
Rgb colour(int i) {
  return {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 3),
          static_cast<std::uint8_t>(200 - i / 2)};
}

// Three equal pixels per number, `to` excluded: frame_of(0, 100) is 300 pixels of 100 colours.
std::vector<Rgba> frame_of(int from, int to) {
  std::vector<Rgba> pixels;
  for (int i = from; i < to; ++i) pixels.insert(pixels.end(), 3, opaque(colour(i)));
  return pixels;
}

// Slots that only the longer palette has count as changed: growth from 100 to 150 entries with the
// old ones untouched gives 50.
std::size_t changed(const Palette& a, const Palette& b) {
  std::size_t n = a.size > b.size ? a.size - b.size : b.size - a.size;
  for (std::size_t i = 0; i < std::min(a.size, b.size); ++i)
    n += a.colours[i] != b.colours[i] ? 1u : 0u;
  return n;
}

// Undithered mapping takes the nearest entry, so a colour comes back unaltered just when the
// palette holds it.
void expect_exact(const Palette& palette, const std::vector<Rgba>& pixels) {
  std::vector<std::uint8_t> indices(pixels.size());
  FrameMapper mapper({});
  mapper.map(palette, pixels, 1, indices);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    ASSERT_EQ(palette.colours[indices[i]], (Rgb{pixels[i].red, pixels[i].green, pixels[i].blue}));
  }
}

TEST(FramePalettes, ColoursThatStayKeepTheirSlots) {
  FramePalettes palettes(Choice{});
  const std::vector<Rgba> first = frame_of(0, 100);
  const auto one = palettes.next(first);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->size, 100u);
  expect_exact(*one, first);

  // 20 colours go, 20 others come.
  const std::vector<Rgba> second = frame_of(20, 120);
  const auto two = palettes.next(second);
  ASSERT_TRUE(two);
  expect_exact(*two, second);
  // Colours 0 to 19 give way to 100 to 119; with 80 shared, 20 is the fewest slots that can
  // differ.
  EXPECT_EQ(changed(*one, *two), 20u);
  for (std::size_t i = 0; i < one->size; ++i) {
    const Rgb c = one->colours[i];
    if (c.red >= 20) {
      EXPECT_EQ(two->colours[i], c) << "slot " << i;
    }
  }

  // 50 more: the slots run out, and new ones follow.
  const std::vector<Rgba> third = frame_of(20, 170);
  const auto three = palettes.next(third);
  ASSERT_TRUE(three);
  expect_exact(*three, third);
  // No colour leaves to free a slot for the 50 that come, so the palette has to grow.
  EXPECT_EQ(three->size, 150u);
  EXPECT_EQ(changed(*two, *three), 50u);

  // The same frame again: no change at all.
  const auto again = palettes.next(third);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *three);

  // Too many for a palette: a choice, in at most 256 entries.
  std::vector<Rgba> crowd;
  // Red holds the low eight bits of i and green i / 16, so all 4000 colours differ.
  for (int i = 0; i < 4000; ++i)
    crowd.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i / 16), 9, 255});
  const auto four = palettes.next(crowd);
  ASSERT_TRUE(four);
  EXPECT_LE(four->size, 256u);
}

TEST(FramePalettes, APaletteThatStillServesIsKept) {
  // Too many colours for a palette: each frame's is a choice.
  const auto crowd = [](int shift) {
    std::vector<Rgba> pixels;
    for (int i = 0; i < 6000; ++i) {
      pixels.push_back({static_cast<std::uint8_t>(i + shift), static_cast<std::uint8_t>(i / 24),
                        static_cast<std::uint8_t>(i * 7), 255});
    }
    return pixels;
  };
  FramePalettes palettes(Choice{});
  const std::vector<Rgba> first = crowd(0);
  const auto one = palettes.next(first);
  ASSERT_TRUE(one);
  // A few pixels change: the palette before shows the frame as well as a new choice would.
  std::vector<Rgba> touched = first;
  // 20 pixels of 6000, the last at 19 * 97 = 1843.
  for (std::size_t i = 0; i < 20; ++i) touched[i * 97] = {1, 2, 3, 255};
  const auto two = palettes.next(touched);
  ASSERT_TRUE(two);
  EXPECT_EQ(*two, *one);
  // Other colours throughout: a palette of their own.
  std::vector<Rgba> other = crowd(128);
  for (Rgba& p : other) p.green = static_cast<std::uint8_t>(255 - p.green);
  const auto three = palettes.next(other);
  ASSERT_TRUE(three);
  EXPECT_GT(changed(*two, *three), 100u);
}

TEST(FramePalettes, TheTransparentSlotStays) {
  FramePalettes palettes(Choice{.transparent = std::uint8_t{2}, .transparent_colour = {1, 2, 3}});
  // The middle range has 255 colours, which together with the reserved slot fill all 256 entries.
  for (const auto& [from, to] : {std::pair{0, 10}, std::pair{5, 260}, std::pair{100, 110}}) {
    std::vector<Rgba> pixels = frame_of(from, to);
    pixels.push_back({0, 0, 0, 0});
    const auto palette = palettes.next(pixels);
    ASSERT_TRUE(palette);
    EXPECT_EQ(palette->colours[2], (Rgb{1, 2, 3})) << from;
    std::vector<std::uint8_t> indices(pixels.size());
    FrameMapper mapper({.transparent = std::uint8_t{2}});
    mapper.map(*palette, pixels, 1, indices);
    for (std::size_t i = 0; i < pixels.size(); ++i)
      ASSERT_EQ(indices[i] == 2, pixels[i].alpha == 0);
  }
}

}  // namespace
}  // namespace zoetra::palette
