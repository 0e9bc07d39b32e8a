// The area filter in linear light at sizes of every kind, held against a
// resize computed apart from it (tests/support/reference_resize.h).
#include "common/area_filter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "tests/support/reference_resize.h"

namespace zoetra {
namespace {

using testing::allowed;
using testing::area_resize;
using testing::RgbPicture;

// All 256 byte values must survive the trip to linear light and back, so a pixel averaged only
// with itself keeps its exact value.
TEST(LinearLight, EveryStoredValueComesBack) {
  for (int v = 0; v < 256; ++v) {
    EXPECT_EQ(from_linear(to_linear(static_cast<std::uint8_t>(v))), v);
  }
  // By the sRGB curve 188 gives about 0.5029 and 187 about 0.4969, so a tolerance of 0.003 accepts
  // 188 and would reject 187.
  EXPECT_NEAR(to_linear(188), 0.5, 0.003);  // the sRGB value of half the light
}

// Noise with dark and bright patches, so that both ends of the curve count.
RgbPicture noise(int width, int height) {
  RgbPicture p{width, height,
               std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height) * 3)};
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < p.rgb.size(); ++i) {
    // The fixed seed and the 32-bit wraparound give the same picture on every run. The top byte is
    // taken because the low bits of such a generator repeat after short cycles.
    state = state * 1664525u + 1013904223u;
    const auto value = static_cast<std::uint8_t>(state >> 24);
    // i / 3 / width is the row, so rows 0, 4, 8 and so on hold only 0 to 15. At width 97, byte
    // 1164 is pixel 388, the start of dark row 4.
    p.rgb[i] = (i / 3 / std::size_t(width)) % 4 == 0 ? value / 16 : value;
  }
  return p;
}

// The picture through the filter, its rows handed over top-down or
// bottom-up; out_width x out_height RGB triples.
std::vector<std::uint8_t> filtered(const RgbPicture& p, int out_width, int out_height,
                                   bool bottom_up) {
  AreaFilter filter(p.width, p.height, out_width, out_height, bottom_up);
  std::vector<std::uint8_t> out(std::size_t(out_width) * std::size_t(out_height) * 3);
  std::vector<int> order;
  std::vector<std::uint8_t> row(std::size_t(p.width) * 4);
  for (int k = 0; k < p.height; ++k) {
    const int y = bottom_up ? p.height - 1 - k : k;
    for (int x = 0; x < p.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        row[std::size_t(x) * 4 + std::size_t(c)] =
            p.rgb[(std::size_t(y) * std::size_t(p.width) + std::size_t(x)) * 3 + std::size_t(c)];
      }
      // The fourth byte goes in as 0 and must come out as 0xFF, so it cannot simply be passed
      // through.
      row[std::size_t(x) * 4 + 3] = 0;
    }
    // One input row may complete no output row or several: 61 rows shrunk to 17 leave many calls
    // without output, while 5 enlarged to 23 need more than one from some. The index j places each
    // row top-down in `out`, whichever way the input runs.
    filter.add(y, row.data(), [&](int j, const std::uint8_t* pixels) {
      order.push_back(j);
      for (int x = 0; x < out_width; ++x) {
        EXPECT_EQ(pixels[x * 4 + 3], 0xFF);
        for (int c = 0; c < 3; ++c) {
          out[(std::size_t(j) * std::size_t(out_width) + std::size_t(x)) * 3 + std::size_t(c)] =
              pixels[x * 4 + c];
        }
      }
    });
  }
  // Every output row once, in the order the rows came.
  EXPECT_EQ(order.size(), std::size_t(out_height));
  for (std::size_t k = 0; k < order.size(); ++k) {
    EXPECT_EQ(order[k], bottom_up ? out_height - 1 - int(k) : int(k));
  }
  return out;
}

struct ResizeCase {
  int width, height, out_width, out_height;
};
// GoogleTest finds this by argument-dependent lookup and prints a failing case as its sizes
// instead of raw bytes.
void PrintTo(const ResizeCase& c, std::ostream* out) {
  *out << c.width << " x " << c.height << " to " << c.out_width << " x " << c.out_height;
}

// The instantiated tests run under the suite name Sizes/AreaResize, so the plain AreaResize tests
// below do not clash with this fixture.
class AreaResize : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(AreaResize, EachPixelIsItsFootprintsAverageLight) {
  const ResizeCase c = GetParam();
  const RgbPicture picture = noise(c.width, c.height);
  // One expected picture serves both row orders, since handing rows over bottom-up must not change
  // the result.
  const auto exact = area_resize(picture, c.out_width, c.out_height);
  for (const bool bottom_up : {false, true}) {
    SCOPED_TRACE(bottom_up ? "bottom-up" : "top-down");
    const auto out = filtered(picture, c.out_width, c.out_height, bottom_up);
    int wrong = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
      // `wrong` rises only for values out of tolerance; the first five are reported and the rest
      // just counted. At width 23, index 1000 is pixel 333, reported as 11,14 component 1.
      if (!allowed(exact.values[i], out[i]) && wrong++ < 5) {
        ADD_FAILURE() << "pixel " << i / 3 % std::size_t(c.out_width) << ","
                      << i / 3 / std::size_t(c.out_width) << " component " << i % 3 << ": "
                      << int(out[i]) << " for " << exact.values[i];
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, AreaResize,
    ::testing::Values(ResizeCase{320, 200, 320, 240},  // a 4:3 screen's tall pixels
                      ResizeCase{64, 40, 256, 192},    // the same, four times larger
                      ResizeCase{40, 64, 53, 64},      // wide pixels: the width grows
                      ResizeCase{97, 61, 23, 17},      // shrunk by no whole factor
                      ResizeCase{7, 5, 19, 23},        // enlarged by none
                      ResizeCase{33, 20, 9, 6}));      // a thumbnail of a stretched picture

// 13 x 7 to 39 x 14 is three times by two, so each output pixel lies inside a single source pixel
// and must equal it exactly: 38,13 comes from 12,6.
TEST(AreaResize, AWholeFactorRepeatsEachPixel) {
  const RgbPicture picture = noise(13, 7);
  const auto out = filtered(picture, 39, 14, false);
  for (int y = 0; y < 14; ++y) {
    for (int x = 0; x < 39; ++x) {
      for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(out[(std::size_t(y) * 39 + std::size_t(x)) * 3 + std::size_t(c)],
                  picture.rgb[(std::size_t(y / 2) * 13 + std::size_t(x / 3)) * 3 + std::size_t(c)])
            << x << "," << y;
      }
    }
  }
}

TEST(AreaResize, AResetFilterTakesTheNextPictureAfresh) {
  const RgbPicture first = noise(30, 20);
  RgbPicture second = first;
  // Inverted values make any light left over from the first picture show in the second.
  for (auto& v : second.rgb) v = static_cast<std::uint8_t>(255 - v);
  // 20 rows become 24, so output row 1 covers source rows 0.83 to 1.67 and needs light carried
  // from one add to the next, the state a reset must clear.
  AreaFilter filter(30, 20, 30, 24);
  std::vector<std::uint8_t> row(30 * 4, 0);
  std::vector<std::uint8_t> again(30 * 24 * 3);
  // The cast gives both pointers the same type, without which the list's element type could not be
  // deduced.
  for (const RgbPicture* p : {&first, static_cast<const RgbPicture*>(&second)}) {
    filter.reset();
    for (int y = 0; y < 20; ++y) {
      for (std::size_t x = 0; x < 30; ++x) {
        std::copy_n(&p->rgb[(std::size_t(y) * 30 + x) * 3], 3, &row[x * 4]);
      }
      filter.add(y, row.data(), [&](int j, const std::uint8_t* pixels) {
        for (std::size_t x = 0; x < 30; ++x) {
          std::copy_n(pixels + x * 4, 3, &again[(std::size_t(j) * 30 + x) * 3]);
        }
      });
    }
  }
  // The second pass overwrites all of `again`, so this compares the reused filter with a newly
  // made one on the same picture.
  EXPECT_EQ(again, filtered(second, 30, 24, false));
}

}  // namespace
}  // namespace zoetra
