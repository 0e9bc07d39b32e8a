/*
 * Maps small pictures onto random or two-entry palettes and checks the indices FrameMapper writes.
 * Undithered results are held against a search through the whole palette, dithered ones against an
 * average, known indices or a second mapper that has seen no earlier frame. A mapper carries state
 * from one map() call to the next, so the tests about successive frames reuse one object, and the
 * order of its calls matters.
 */
#include "palette/mapper.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/palette/colour_test_support.h"

namespace zoetra::palette {
namespace {

using testing::brute_nearest;
using testing::opaque;
using testing::random_rgb;

// With these sizes and no shift the gradient stays within a byte: at most 63 * 4 = 252, 47 * 5 =
// 235 and 110 * 2 = 220.
constexpr int kWidth = 64;
constexpr int kHeight = 48;

Palette random_palette(std::size_t n, std::mt19937& random) {
  Palette p;
  for (std::size_t i = 0; i < n; ++i) p.add(random_rgb(random));
  return p;
}

// A smooth picture: gradients in all three components.
std::vector<Rgba> gradient(int shift = 0) {
  std::vector<Rgba> pixels;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      pixels.push_back({static_cast<std::uint8_t>(x * 4 + shift), static_cast<std::uint8_t>(y * 5),
                        static_cast<std::uint8_t>((x + y) * 2), 255});
    }
  }
  return pixels;
}

// The buffer is new on each call, so an index kept from the previous frame can only come from the
// mapper itself.
std::vector<std::uint8_t> mapped(FrameMapper& mapper, const Palette& palette,
                                 const std::vector<Rgba>& pixels) {
  std::vector<std::uint8_t> indices(pixels.size());
  mapper.map(palette, pixels, kWidth, indices);
  return indices;
}

TEST(FrameMapper, WithoutDitherEveryPixelTakesTheNearestEntry) {
  std::mt19937 random(21);
  const Palette palette = random_palette(40, random);
  std::vector<Rgba> pixels = gradient();
  for (int i = 0; i < 500; ++i) pixels[random() % pixels.size()] = opaque(random_rgb(random));
  FrameMapper mapper({});
  const std::vector<std::uint8_t> indices = mapped(mapper, palette, pixels);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    // The search returns the first of equally near entries, so the mapper must settle ties the
    // same way.
    ASSERT_EQ(indices[i], brute_nearest(palette, {pixels[i].red, pixels[i].green, pixels[i].blue}));
  }
}

TEST(FrameMapper, ClearPixelsAloneTakeTheTransparentIndex) {
  std::mt19937 random(22);
  const Palette palette = random_palette(16, random);
  std::vector<Rgba> pixels = gradient();
  // Alpha below 128 counts as clear, and i % 128 reaches both ends of that range: pixel 0 gets 0,
  // pixel 255 gets 127. The next loop makes some of these opaque again, pixel 15 for one.
  for (std::size_t i = 0; i < pixels.size(); i += 3)
    pixels[i].alpha = static_cast<std::uint8_t>(i % 128);
  // Opaque pixels of the transparent entry's very colour.
  for (std::size_t i = 1; i < pixels.size(); i += 7) pixels[i] = opaque(palette.colours[4]);
  for (const bool dither : {false, true}) {
    FrameMapper mapper({.dither = dither, .transparent = std::uint8_t{4}});
    const std::vector<std::uint8_t> indices = mapped(mapper, palette, pixels);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      ASSERT_EQ(indices[i] == 4, pixels[i].alpha < 128) << "pixel " << i << ", dither " << dither;
    }
  }
  // Without a transparent index alpha is ignored.
  FrameMapper mapper({});
  // Pixel 0 has alpha 0 and still gets the entry nearest to its colour.
  const std::vector<std::uint8_t> indices = mapped(mapper, palette, pixels);
  EXPECT_EQ(indices[0], brute_nearest(palette, {pixels[0].red, pixels[0].green, pixels[0].blue}));
}

TEST(FrameMapper, DitheringKeepsTheAverageColour) {
  // Grey 100 between black and white: alone, every pixel would be black.
  Palette palette;
  palette.add({0, 0, 0});
  palette.add({255, 255, 255});
  const std::vector<Rgba> flat(kWidth * kHeight, Rgba{100, 100, 100, 255});
  FrameMapper plain({});
  const std::vector<std::uint8_t> nearest = mapped(plain, palette, flat);
  // Black is nearer by squared distance: 3 * 100 * 100 = 30000 against 3 * 155 * 155 = 72075.
  EXPECT_TRUE(std::all_of(nearest.begin(), nearest.end(), [](std::uint8_t i) { return i == 0; }));
  FrameMapper mapper({.dither = true});
  const std::vector<std::uint8_t> indices = mapped(mapper, palette, flat);
  const double white = static_cast<double>(std::count(indices.begin(), indices.end(), 1));
  // An average of 100 needs white at 100 / 255 of the 3072 pixels, about 1205; the tolerance of 2
  // levels is some 24 pixels either way.
  EXPECT_NEAR(255.0 * white / static_cast<double>(indices.size()), 100.0, 2.0);
  // A picture of palette colours alone has no error to diffuse.
  std::vector<Rgba> exact;
  // Runs of three black and three white pixels, so the expected index is again (i / 3) % 2.
  for (std::size_t i = 0; i < flat.size(); ++i)
    exact.push_back(opaque(palette.colours[(i / 3) % 2]));
  FrameMapper again({.dither = true});
  const std::vector<std::uint8_t> same = mapped(again, palette, exact);
  for (std::size_t i = 0; i < exact.size(); ++i) ASSERT_EQ(same[i], (i / 3) % 2);
}

TEST(FrameMapper, DitheringIsStableWhereTheSourceStaysTheSame) {
  std::mt19937 random(23);
  const Palette palette = random_palette(24, random);
  const std::vector<Rgba> before = gradient();
  std::vector<Rgba> after = before;
  // A moving object: a square of another colour in the middle.
  const auto inside = [](std::size_t i) {
    const std::size_t x = i % kWidth;
    const std::size_t y = i / kWidth;
    return x >= 20 && x < 30 && y >= 10 && y < 20;
  };
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (inside(i)) after[i] = {250, 10, 10, 255};
  }
  FrameMapper mapper({.dither = true});
  // This call gives the mapper the frame whose indices the next one must keep outside the square.
  const std::vector<std::uint8_t> first = mapped(mapper, palette, before);
  const std::vector<std::uint8_t> second = mapped(mapper, palette, after);
  FrameMapper fresh({.dither = true});
  const std::vector<std::uint8_t> alone = mapped(fresh, palette, after);
  std::size_t moved_alone = 0;
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (inside(i)) continue;
    ASSERT_EQ(second[i], first[i]) << "pixel " << i;
    moved_alone += alone[i] != first[i] ? 1u : 0u;
  }
  // Without the frame before, the square's error would have changed pixels around it.
  EXPECT_GT(moved_alone, 0u);
}

TEST(FrameMapper, AKeptIndexMustStillMeanItsColour) {
  std::mt19937 random(24);
  const Palette palette = random_palette(32, random);
  Palette reversed;
  // Entry i lands at 31 - i, and with an even count none stays where it was. Testing i-- > 0 lets
  // the unsigned counter run from 31 down to 0 without wrapping inside the loop.
  for (std::size_t i = palette.size; i-- > 0;) reversed.add(palette.colours[i]);
  const std::vector<Rgba> pixels = gradient();
  FrameMapper mapper({.dither = true});
  (void)mapped(mapper, palette, pixels);
  // Every entry moved: nothing is kept, the frame is dithered afresh.
  FrameMapper fresh({.dither = true});
  EXPECT_EQ(mapped(mapper, reversed, pixels), mapped(fresh, reversed, pixels));
}

}  // namespace
}  // namespace zoetra::palette
