/*
 * Checks the nearest-entry search in two ways: hand-picked ties with known answers, and a
 * comparison with brute_nearest that must agree on the index, not merely on the distance. The
 * comparison runs over the palettes that palettes() builds, first with no entry excluded and then
 * without entry 0. Fixed seeds keep the generated colours the same from run to run.
 */
#include "palette/nearest.h"

#include <gtest/gtest.h>

#include "tests/palette/colour_test_support.h"

namespace zoetra::palette {
namespace {

using testing::brute_nearest;
using testing::random_rgb;

TEST(NearestColour, EqualDistancesGoToTheLowerIndex) {
  Palette p;
  for (const Rgb c : {Rgb{10, 0, 0}, Rgb{0, 0, 0}, Rgb{20, 0, 0}, Rgb{10, 0, 0}}) p.add(c);
  NearestColour nearest(p);
  EXPECT_EQ(nearest({5, 0, 0}), 0);   // halfway between entries 0 and 1
  EXPECT_EQ(nearest({15, 0, 0}), 0);  // halfway between entries 0 and 2
  EXPECT_EQ(nearest({10, 0, 0}), 0);  // entry 3 repeats entry 0
  EXPECT_EQ(nearest({10, 3, 4}), 0);
  EXPECT_EQ(nearest({16, 0, 0}), 2);
  // A tie at the corner of a cell, with an entry that lies outside it.
  Palette corner;
  corner.add({30, 30, 30});
  corner.add({0, 0, 0});
  EXPECT_EQ(NearestColour(corner)({15, 15, 15}), 0);
  // One step from the middle towards black decides it: entry 1 is now 14, 15 and 15 away, entry 0
  // is 16, 15 and 15.
  EXPECT_EQ(NearestColour(corner)({14, 15, 15}), 1);
  NearestColour without_first(p, std::uint8_t{0});
  EXPECT_EQ(without_first({10, 0, 0}), 3);
  EXPECT_EQ(without_first({5, 0, 0}), 1);  // 1 and 3 equally near
}

// Palettes of many shapes: tiny, crowded, spread, grey, repeated entries.
std::vector<Palette> palettes() {
  std::mt19937 random(7);
  std::vector<Palette> all;
  for (const std::size_t size : {1u, 2u, 3u, 17u, 200u, 255u, 256u}) {
    Palette p;
    for (std::size_t i = 0; i < size; ++i) p.add(random_rgb(random));
    all.push_back(p);
  }
  Palette crowded;
  for (int i = 0; i < 256; ++i) {
    // The three terms count like digits of base 7, 6 and 7, so all 256 colours differ though they
    // fill a box of only 7 by 6 by 7: i = 50 gives 121, 121, 129.
    crowded.add({static_cast<std::uint8_t>(120 + i % 7), static_cast<std::uint8_t>(120 + i / 7 % 6),
                 static_cast<std::uint8_t>(128 + i / 42)});
  }
  all.push_back(crowded);
  Palette grey;
  // Each grey goes in twice, so with nothing excluded every answer is a tie that the even index
  // must win.
  for (int i = 0; i < 256; i += 5) {
    const auto v = static_cast<std::uint8_t>(i);
    grey.add({v, v, v});
    grey.add({v, v, v});
  }
  all.push_back(grey);
  Palette corners;
  for (int i = 0; i < 8; ++i) {
    corners.add({static_cast<std::uint8_t>(i & 1 ? 255 : 0),
                 static_cast<std::uint8_t>(i & 2 ? 255 : 0),
                 static_cast<std::uint8_t>(i & 4 ? 255 : 0)});
  }
  all.push_back(corners);
  return all;
}

TEST(NearestColour, AgreesWithLookingAtEveryEntry) {
  std::mt19937 random(11);
  for (const Palette& p : palettes()) {
    for (const std::optional<std::uint8_t> excluded :
         {std::optional<std::uint8_t>{}, std::optional<std::uint8_t>{0}}) {
      // Leaving out the only entry would leave nothing to choose from.
      if (excluded && p.size < 2) continue;
      NearestColour nearest(p, excluded);
      // Random colours, then each again (from the cache), then a grid with the cube's faces.
      std::vector<Rgb> colours;
      for (int i = 0; i < 20000; ++i) colours.push_back(random_rgb(random));
      for (int i = 0; i < 2000; ++i) colours.push_back(colours[static_cast<std::size_t>(i)]);
      // Steps of 15 land on both 0 and 255 (17 x 15): 18 values a component, 5832 colours.
      for (int r = 0; r < 256; r += 15) {
        for (int g = 0; g < 256; g += 15) {
          for (int b = 0; b < 256; b += 15) {
            colours.push_back({static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                               static_cast<std::uint8_t>(b)});
          }
        }
      }
      for (const Rgb c : colours) {
        ASSERT_EQ(nearest(c), brute_nearest(p, c, excluded))
            << "palette of " << p.size << ", colour " << int{c.red} << " " << int{c.green} << " "
            << int{c.blue};
      }
    }
  }
}

}  // namespace
}  // namespace zoetra::palette
