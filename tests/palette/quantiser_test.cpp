/*
 * Checks the path from pixels to palette to indices: a ColourSurvey counts the colours of all the
 * pictures, choose_palette picks the entries once the survey is full, and a FrameMapper turns
 * pixels into indices of that palette. The tests hold it to exact colours when they fit, to the
 * limits and the transparent index asked for, and to a least quality when they do not fit. The
 * survey itself is compared with expected_survey, a slower reckoning of the same grouping.
 */
#include "palette/quantiser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "palette/mapper.h"
#include "tests/palette/colour_test_support.h"

namespace zoetra::palette {
namespace {

using testing::opaque;
using testing::random_rgb;

// Red is in the top bits, so sorting by this number orders by red, then green, then blue, and no
// two colours share a number.
std::uint32_t packed(Rgb c) {
  return std::uint32_t{c.red} << 16 | std::uint32_t{c.green} << 8 | c.blue;
}

// A picture of `n` distinct colours in runs and repeats, as pixel art is.
std::vector<Rgba> art_of(std::size_t n, std::mt19937& random) {
  std::vector<Rgb> colours;
  std::set<std::uint32_t> seen;
  // Drawing again on a repeat gives exactly n distinct colours, on which the size checks depend.
  while (colours.size() < n) {
    const Rgb c = random_rgb(random);
    if (seen.insert(packed(c)).second) colours.push_back(c);
  }
  std::vector<Rgba> pixels;
  for (int i = 0; i < 5000; ++i) {
    const Rgb c = colours[random() % n];
    pixels.insert(pixels.end(), random() % 4 + 1, opaque(c));
  }
  for (const Rgb c : colours) pixels.push_back(opaque(c));  // every one shows
  return pixels;
}

TEST(Quantiser, AClipOfAtMost256ColoursIsKeptExactly) {
  std::mt19937 random(3);
  for (const std::size_t n : {1u, 2u, 255u, 256u}) {
    const std::vector<Rgba> art = art_of(n, random);
    ColourSurvey survey;
    // Over two pictures: the second's colours are the first's.
    survey.add(std::span(art).first(art.size() / 2), false);
    survey.add(std::span(art).subspan(art.size() / 2), false);
    const auto palette = choose_palette(survey, Choice{});
    ASSERT_TRUE(palette) << palette.error().message();
    ASSERT_EQ(palette->size, n);
    std::vector<std::uint8_t> indices(art.size());
    FrameMapper mapper({});
    mapper.map(*palette, art, 100, indices);
    for (std::size_t i = 0; i < art.size(); ++i) {
      const Rgb shown = palette->colours[indices[i]];
      ASSERT_EQ(shown, (Rgb{art[i].red, art[i].green, art[i].blue}))
          << n << " colours, pixel " << i;
    }
  }
  // One colour more, and it is a choice of at most 256.
  const std::vector<Rgba> more = art_of(257, random);
  ColourSurvey survey;
  survey.add(more, false);
  const auto palette = choose_palette(survey, Choice{});
  ASSERT_TRUE(palette);
  EXPECT_LE(palette->size, 256u);
  // The lower bound catches a choice that meets the limit by throwing most of the colours away.
  EXPECT_GT(palette->size, 200u);
}

TEST(Quantiser, FewerEntriesWhenAsked) {
  std::mt19937 random(4);
  ColourSurvey survey;
  survey.add(art_of(100, random), false);
  for (const std::size_t most : {2u, 16u, 99u}) {
    const auto palette = choose_palette(survey, Choice{.most = most});
    ASSERT_TRUE(palette);
    EXPECT_LE(palette->size, most);
    // At least half the entries asked for must be used: 8 to 16 for 16, and 49 to 99 for 99.
    EXPECT_GE(palette->size, most / 2);
  }
  const auto all = choose_palette(survey, Choice{.most = 100});
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size, 100u);
}

TEST(Quantiser, TheTransparentIndexIsKeptForClearPixels) {
  std::mt19937 random(5);
  // 255 colours and the transparent entry fill a palette exactly. The clear pixels bring up to 256
  // more colours, as their blue wraps after 255; if they were counted, the opaque ones could not
  // all stay exact.
  std::vector<Rgba> art = art_of(255, random);
  // Clear pixels of colours found nowhere else.
  for (int i = 0; i < 300; ++i) art.push_back({1, 2, static_cast<std::uint8_t>(i), 100});
  for (const std::uint8_t t : {std::uint8_t{0}, std::uint8_t{17}, std::uint8_t{255}}) {
    ColourSurvey survey;
    survey.add(art, true);
    const Choice choice{.transparent = t, .transparent_colour = {9, 9, 9}};
    const auto palette = choose_palette(survey, choice);
    ASSERT_TRUE(palette);
    ASSERT_EQ(palette->size, 256u) << int{t};
    EXPECT_EQ(palette->colours[t], (Rgb{9, 9, 9}));
    std::vector<std::uint8_t> indices(art.size());
    FrameMapper mapper({.transparent = t});
    mapper.map(*palette, art, 64, indices);
    for (std::size_t i = 0; i < art.size(); ++i) {
      if (is_clear(art[i])) {
        // A clear pixel goes to t whatever its own colour is.
        ASSERT_EQ(indices[i], t);
      } else {
        // The 255 opaque colours stay exact, none on the transparent index.
        ASSERT_NE(indices[i], t) << int{t};
        ASSERT_EQ(palette->colours[indices[i]], (Rgb{art[i].red, art[i].green, art[i].blue}));
      }
    }
  }
  // 256 opaque colours and a transparent index: 255 are chosen.
  ColourSurvey full;
  full.add(art_of(256, random), true);
  const auto chosen = choose_palette(full, Choice{.transparent = std::uint8_t{3}});
  ASSERT_TRUE(chosen);
  EXPECT_LE(chosen->size, 256u);
}

TEST(Quantiser, AFarTransparentIndexLeavesUnusedEntriesAsTheFirst) {
  ColourSurvey survey;
  const std::vector<Rgba> two = {{10, 20, 30, 255}, {40, 50, 60, 255}};
  survey.add(two, true);
  const auto palette = choose_palette(survey, Choice{.transparent = std::uint8_t{5}});
  ASSERT_TRUE(palette);
  ASSERT_EQ(palette->size, 6u);
  EXPECT_EQ(palette->colours[0], (Rgb{10, 20, 30}));
  EXPECT_EQ(palette->colours[1], (Rgb{40, 50, 60}));
  // The colours stay at the front and the transparent entry must sit at 5, so 2 to 4 are filler.
  // As copies of entry 0 they add no colour, and a tie goes to the lower index.
  for (std::size_t i = 2; i < 5; ++i) EXPECT_EQ(palette->colours[i], palette->colours[0]);
  EXPECT_EQ(palette->colours[5], (Rgb{0, 0, 0}));
}

TEST(Quantiser, AFixedPaletteGrowsToItsTransparentIndexWithoutNewColours) {
  Palette file;
  for (const Rgb c : {Rgb{200, 0, 0}, Rgb{0, 200, 0}, Rgb{90, 90, 90}}) file.add(c);
  EXPECT_EQ(with_room_for(file, 1, {1, 1, 1}), file);  // among its entries: as it is
  const Palette grown = with_room_for(file, 10, {7, 7, 7});
  ASSERT_EQ(grown.size, 11u);
  EXPECT_EQ(grown.colours[10], (Rgb{7, 7, 7}));
  // Black pixels take the file's nearest colour, not an entry it did not have.
  const std::vector<Rgba> dark(16, Rgba{0, 0, 0, 255});
  std::vector<std::uint8_t> indices(dark.size());
  // Entry 2 is nearest to black, 24300 away in squared distance against 40000 for the other two.
  // Black filler in 3 to 9 would have won at 0, and so would entry 10 at 147 if it were not set
  // aside as transparent.
  FrameMapper mapper({.transparent = std::uint8_t{10}});
  mapper.map(grown, dark, 4, indices);
  for (const std::uint8_t i : indices) EXPECT_EQ(i, 2);
}

// What the survey should hold, reckoned apart: the colours grouped by
// their top bits, as few bits dropped as leave at most `bins` groups, each
// group its rounded mean.
std::vector<ColourCount> expected_survey(const std::vector<Rgba>& pixels, std::size_t bins) {
  // This ends by dropped = 8 at the latest, when every component is 0 and one group is left, so
  // bins must be at least 1.
  for (unsigned dropped = 0;; ++dropped) {
    std::map<std::uint32_t, std::array<std::uint64_t, 4>> groups;
    for (const Rgba p : pixels) {
      auto& g = groups[packed({static_cast<std::uint8_t>(p.red >> dropped),
                               static_cast<std::uint8_t>(p.green >> dropped),
                               static_cast<std::uint8_t>(p.blue >> dropped)})];
      g[0] += p.red;
      g[1] += p.green;
      g[2] += p.blue;
      g[3] += 1;
    }
    if (groups.size() > bins) continue;
    std::vector<ColourCount> colours;
    for (const auto& [key, g] : groups) {
      const auto mean = [&](std::size_t c) {
        // Adding half the count rounds to the nearest: 10 and 11 sum to 21, and (21 + 1) / 2 is
        // 11.
        return static_cast<std::uint8_t>((g[c] + g[3] / 2) / g[3]);
      };
      colours.push_back({{mean(0), mean(1), mean(2)}, static_cast<std::uint32_t>(g[3])});
    }
    // The map is in order of the shortened keys, which the means need not follow: with one bit
    // dropped, two groups of red key 5 can have mean reds of 11 and 10, the first by key being the
    // larger.
    std::sort(colours.begin(), colours.end(), [](const ColourCount& a, const ColourCount& b) {
      return packed(a.colour) < packed(b.colour);
    });
    return colours;
  }
}

TEST(ColourSurvey, BoundedBinsHoldTheMeansOfTheirColoursInAnyOrder) {
  std::mt19937 random(6);
  std::vector<Rgba> pixels;
  // Noise over the whole cube, and a crowd of near colours.
  for (int i = 0; i < 30000; ++i) pixels.push_back(opaque(random_rgb(random)));
  for (int i = 0; i < 30000; ++i) {
    pixels.push_back({static_cast<std::uint8_t>(100 + random() % 20),
                      static_cast<std::uint8_t>(50 + random() % 9), 7, 255});
  }
  constexpr std::size_t kBins = 1000;
  // Asked again below with as many bins as pixels, the same function drops no bits and so counts
  // the distinct colours, which proves that bins really are shared here.
  const std::vector<ColourCount> expected = expected_survey(pixels, kBins);

  ColourSurvey in_order(kBins);
  in_order.add(pixels, false);
  // Far more colours than bins: they share bins.
  ASSERT_LT(expected.size(), expected_survey(pixels, pixels.size()).size());
  EXPECT_LE(in_order.colours().size(), kBins);
  EXPECT_EQ(in_order.colours(), expected);

  // Shuffled, and surveyed in two halves put together.
  std::shuffle(pixels.begin(), pixels.end(), random);
  // The split is uneven on purpose of the check: 1000 pixels fit 1000 bins as they are, while the
  // other 59000 do not, so surveys of different coarseness have to be joined.
  ColourSurvey first(kBins);
  ColourSurvey second(kBins);
  first.add(std::span(pixels).first(1000), false);
  second.add(std::span(pixels).subspan(1000), false);
  first.add(second);
  EXPECT_EQ(first.colours(), expected);

  // Few colours stay exact: each in a bin of its own, as it is.
  ColourSurvey exact(kBins);
  exact.add(std::span(pixels).first(200), false);
  EXPECT_EQ(exact.colours(), expected_survey({pixels.begin(), pixels.begin() + 200}, 200));
}

double psnr(const std::vector<Rgba>& source, const Palette& palette,
            const std::vector<std::uint8_t>& indices) {
  double sum = 0;
  for (std::size_t i = 0; i < source.size(); ++i) {
    sum += testing::distance({source[i].red, source[i].green, source[i].blue},
                             palette.colours[indices[i]]);
  }
  // Three components a pixel make this a mean per component. A perfect match gives 0, and the
  // result is then infinite, which passes any lower bound.
  const double mse = sum / (3.0 * static_cast<double>(source.size()));
  return 10 * std::log10(255.0 * 255.0 / mse);
}

TEST(Quantiser, OnePaletteForAClipKeepsATestPatternAbove30Decibels) {
  constexpr int kFrames = 6;
  ColourSurvey survey;
  for (int f = 0; f < kFrames; ++f) survey.add(testing::scene_pixels(f, kFrames), false);
  const auto palette = choose_palette(survey, Choice{});
  ASSERT_TRUE(palette);
  FrameMapper mapper({});
  for (int f = 0; f < kFrames; ++f) {
    const std::vector<Rgba> frame = testing::scene_pixels(f, kFrames);
    std::vector<std::uint8_t> indices(frame.size());
    mapper.map(*palette, frame, 640, indices);
    // 30 decibels allow a mean squared error of about 65, or roughly 8 levels a component. Each
    // frame is judged alone, so a good one cannot hide a bad one.
    EXPECT_GE(psnr(frame, *palette, indices), 30.0) << "frame " << f;
  }
}

}  // namespace
}  // namespace zoetra::palette
