// Error diffusion of true-colour rows.
#include "targa/dither.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "tga_fixture.h"

namespace zoetra::targa {
namespace {

using testing::decode;
using testing::kRightToLeft;
using testing::kTopDown;
using testing::sentinel_canvas;
using testing::TargaFile;

// The error diffusion as described, one pixel after the other, row after
// row in drawing order: the adjusted blue-green-red values of each pixel.
using Rows = std::vector<std::vector<std::uint8_t>>;  // bgr triples per row

Rows diffuse(const Rows& rows) {
  Rows adjusted;
  unsigned down[3] = {0, 0, 0};
  for (const auto& row : rows) {
    std::vector<std::uint8_t> out;
    unsigned along[3] = {down[0], down[1], down[2]};
    for (std::size_t i = 0; i < row.size(); i += 3) {
      for (std::size_t c = 0; c < 3; ++c) {
        const unsigned value = std::min(255u, row[i + c] + along[c]);
        const unsigned remainder = value & 7;
        along[c] = (remainder >> 1) + (remainder >> 2);
        if (i == 0) down[c] = remainder >> 2;
        out.push_back(static_cast<std::uint8_t>(value));
      }
    }
    adjusted.push_back(out);
  }
  return adjusted;
}

std::vector<std::uint8_t> flat_row(int count, std::uint8_t value) {
  return std::vector<std::uint8_t>(static_cast<std::size_t>(count) * 3, value);
}

// The blue components of the rows (all three are equal in these rows).
std::vector<std::vector<int>> blues(const Rows& rows) {
  std::vector<std::vector<int>> out;
  for (const auto& row : rows) {
    out.emplace_back();
    for (std::size_t i = 0; i < row.size(); i += 3) out.back().push_back(row[i]);
  }
  return out;
}

TEST(Dither, Examples) {
  using Blues = std::vector<std::vector<int>>;
  const struct {
    const char* name;
    Rows rows;
    Blues adjusted;
  } examples[] = {
      {"FlatRowsOfFive",
       {flat_row(4, 5), flat_row(4, 5), flat_row(4, 5), flat_row(4, 5)},
       {{5, 8, 5, 8}, {6, 9, 5, 8}, {6, 9, 5, 8}, {6, 9, 5, 8}}},
      {"FlatRowOfSix", {flat_row(4, 6)}, {{6, 10, 7, 10}}},
      {"FullComponentStaysFull",
       {flat_row(5, 255), flat_row(5, 255), flat_row(5, 255)},
       Blues(3, std::vector<int>(5, 255))},
      // A remainder of 4 to 7 passes 1 down, one of 0 to 3 nothing.
      {"OnePixelRowsPassAQuarterDown",
       {flat_row(1, 7), flat_row(1, 7), flat_row(1, 7), flat_row(1, 4), flat_row(1, 4),
        flat_row(1, 3)},
       {{7}, {8}, {7}, {5}, {5}, {4}}},
  };
  for (const auto& e : examples) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(blues(diffuse(e.rows)), e.adjusted);
  }
  EXPECT_EQ(diffuse({{5, 6, 255, 5, 6, 255, 5, 6, 255, 5, 6, 255}}),
            (Rows{{5, 6, 255, 8, 10, 255, 5, 7, 255, 8, 10, 255}}))
      << "components are independent";
}

// A 24-bit picture showing `rows` (top row first, left to right), raw or
// run-length coded (a raw packet of one pixel each), or 32-bit with an alpha
// byte; stored in the order `descriptor` gives.
TargaFile picture_of(const Rows& rows, std::uint8_t image_type, std::uint8_t depth,
                     std::uint8_t descriptor) {
  TargaFile t;
  t.image_type = image_type;
  t.depth = depth;
  t.descriptor = descriptor;
  t.width = static_cast<std::uint16_t>(rows[0].size() / 3);
  t.height = static_cast<std::uint16_t>(rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const auto& row = rows[(descriptor & kTopDown) ? r : rows.size() - 1 - r];
    for (std::size_t k = 0; k < row.size(); k += 3) {
      const std::size_t i = (descriptor & kRightToLeft) ? row.size() - 3 - k : k;
      if (image_type == 10) t.pixels.push_back(0x00);
      t.pixels.insert(t.pixels.end(), row.begin() + static_cast<std::ptrdiff_t>(i),
                      row.begin() + static_cast<std::ptrdiff_t>(i + 3));
      if (depth == 32) t.pixels.push_back(0x99);
    }
  }
  return t;
}

// The decoder draws what the diffusion gives, pixel for pixel, whether the
// rows come raw or run-length coded, in any order, however many rows the
// picture has.
TEST(Dither, DecoderDrawsTheDiffusion) {
  std::mt19937 random(11);
  const int sizes[][2] = {{4, 4}, {1, 6}, {5, 3}, {640, 17}, {333, 8}, {640, 480}, {7, 9}};
  for (const auto& size : sizes) {
    Rows rows(static_cast<std::size_t>(size[1]));
    for (auto& row : rows) {
      for (int i = 0; i < size[0] * 3; ++i) {
        // Mostly values near 255, where the sum is limited, and low values.
        const unsigned pick = random() % 8;
        row.push_back(static_cast<std::uint8_t>(pick < 2 ? 250 + random() % 6 : random() % 256));
      }
    }
    for (const std::uint8_t descriptor :
         {kTopDown, std::uint8_t{0}, std::uint8_t{kTopDown | kRightToLeft}, kRightToLeft}) {
      // Rows are dithered in drawing order: a bottom-up file starts at the bottom.
      Rows drawing_order = rows;
      if (!(descriptor & kTopDown)) std::reverse(drawing_order.begin(), drawing_order.end());
      Rows adjusted = diffuse(drawing_order);
      if (!(descriptor & kTopDown)) std::reverse(adjusted.begin(), adjusted.end());
      for (const auto& [type, depth] : {std::pair{2, 24}, std::pair{10, 24}, std::pair{2, 32}}) {
        SCOPED_TRACE(::testing::Message()
                     << size[0] << " x " << size[1] << ", type " << type << ", depth " << depth
                     << ", descriptor " << int{descriptor});
        auto canvas = sentinel_canvas();
        ASSERT_EQ(decode(picture_of(rows, static_cast<std::uint8_t>(type),
                                    static_cast<std::uint8_t>(depth), descriptor),
                         *canvas, true),
                  LoadStatus::ok);
        const int left = (640 - size[0]) / 2;
        const int top = (480 - size[1]) / 2;
        int wrong = 0;
        for (int y = 0; y < size[1]; ++y) {
          const auto& row = adjusted[static_cast<std::size_t>(y)];
          for (int x = 0; x < size[0]; ++x) {
            const auto* v = &row[static_cast<std::size_t>(x) * 3];
            if (canvas->at(left + x, top + y) != hicolor_from_bgr(v[0], v[1], v[2])) ++wrong;
          }
        }
        EXPECT_EQ(wrong, 0);
      }
    }
  }
}

TEST(Dither, OnePixelWidePicture) {
  TargaFile t;
  t.height = 4;
  t.pixels = {15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15};
  auto canvas = sentinel_canvas();
  ASSERT_EQ(decode(t, *canvas, true), LoadStatus::ok);
  // Adjusted 15, 16, 15, 16.
  EXPECT_EQ(canvas->at(319, 238), 0x0421);
  EXPECT_EQ(canvas->at(319, 239), 0x0842);
  EXPECT_EQ(canvas->at(319, 240), 0x0421);
  EXPECT_EQ(canvas->at(319, 241), 0x0842);
}

// A true-colour picture of rows of three pixels: blue 255, green 254, red 7.
TargaFile three_pixel_rows(std::uint8_t image_type, std::uint8_t descriptor, int rows) {
  TargaFile t;
  t.image_type = image_type;
  t.depth = image_type == 2 ? 32 : 24;
  t.width = 3;
  t.height = static_cast<std::uint16_t>(rows);
  t.descriptor = descriptor;
  for (int i = 0; i < 3 * rows; ++i) {
    if (image_type == 10 && i % 3 == 0) t.pixels.push_back(0x02);  // raw packet of 3
    t.pixels.insert(t.pixels.end(), {255, 254, 7});
    if (t.depth == 32) t.pixels.push_back(static_cast<std::uint8_t>(i * 40));  // alpha
  }
  return t;
}

// Rows are dithered in drawing order: a bottom-up file starts at the bottom.
TEST(Dither, RowsFollowDrawingOrder) {
  const HiColor first[] = {0x03FF, 0x07FF, 0x07FF};
  const HiColor second[] = {0x07FF, 0x03FF, 0x07FF};
  for (const std::uint8_t type : std::initializer_list<std::uint8_t>{2, 10}) {
    for (const std::uint8_t descriptor : {kTopDown, std::uint8_t{0}}) {
      auto canvas = sentinel_canvas();
      ASSERT_EQ(decode(three_pixel_rows(type, descriptor, 2), *canvas, true), LoadStatus::ok);
      const int first_row = descriptor == kTopDown ? 239 : 240;
      const int second_row = descriptor == kTopDown ? 240 : 239;
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(canvas->at(318 + i, first_row), first[i]) << "type " << int{type} << " " << i;
        EXPECT_EQ(canvas->at(318 + i, second_row), second[i]) << "type " << int{type} << " " << i;
      }
      // Without dithering every pixel is plain truncation.
      ASSERT_EQ(decode(three_pixel_rows(type, descriptor, 2), *canvas, false), LoadStatus::ok);
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(canvas->at(318 + i, 239), 0x03FF);
        EXPECT_EQ(canvas->at(318 + i, 240), 0x03FF);
      }
    }
  }
}

// The error runs left to right as the picture shows, also when its rows
// are stored right to left.
TEST(Dither, MirroredRowsAreDitheredInPictureOrder) {
  TargaFile t;
  t.width = 4;
  t.descriptor = kTopDown | kRightToLeft;
  t.pixels = {5, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6};  // picture: 6, 5, 5, 5
  auto canvas = sentinel_canvas();
  ASSERT_EQ(decode(t, *canvas, true), LoadStatus::ok);
  // Adjusted 6, 9, 5, 8.
  EXPECT_EQ(canvas->at(318, 239), 0x0000);
  EXPECT_EQ(canvas->at(319, 239), 0x0421);
  EXPECT_EQ(canvas->at(320, 239), 0x0000);
  EXPECT_EQ(canvas->at(321, 239), 0x0421);
}

// Only the visible part of a wide row is dithered; its first pixel is the
// picture's first.
TEST(Dither, WideRowsDitherTheirVisiblePart) {
  TargaFile t;
  t.width = 700;
  t.pixels.assign(700 * 3, 5);
  auto canvas = sentinel_canvas();
  ASSERT_EQ(decode(t, *canvas, true), LoadStatus::ok);
  for (int x = 0; x < 640; ++x) EXPECT_EQ(canvas->at(x, 239), x % 2 ? 0x0421 : 0x0000) << x;
}

// Dithering touches only 24- and 32-bit true colour.
TEST(Dither, OtherFormatsAreNeverDithered) {
  struct Kind {
    std::uint8_t type, depth;
    std::size_t bytes;
  };
  const Kind kinds[] = {{1, 8, 1}, {1, 16, 2}, {2, 16, 2},  {3, 8, 1},
                        {9, 8, 1}, {9, 16, 2}, {10, 16, 2}, {11, 8, 1}};
  for (const Kind& k : kinds) {
    TargaFile t;
    t.image_type = k.type;
    t.depth = k.depth;
    t.width = 6;
    t.height = 3;
    t.colour_map_type = 1;
    t.colour_map_length = 256;
    t.entry_bits = 24;
    for (int i = 0; i < 256; ++i) {
      t.colour_map.insert(t.colour_map.end(), {5, 6, static_cast<std::uint8_t>(i)});
    }
    for (int i = 0; i < 6 * 3; ++i) {
      if (k.type > 8) t.pixels.push_back(0x00);  // raw packet of one
      for (std::size_t b = 0; b < k.bytes; ++b)
        t.pixels.push_back(static_cast<std::uint8_t>(5 + i));
    }
    auto plain = sentinel_canvas();
    auto dithered = sentinel_canvas();
    ASSERT_EQ(decode(t, *plain, false), LoadStatus::ok);
    ASSERT_EQ(decode(t, *dithered, true), LoadStatus::ok);
    EXPECT_TRUE(*plain == *dithered) << "type " << int{k.type} << " depth " << int{k.depth};
  }
}

// A fresh decode starts with no error: nothing passes between pictures.
TEST(Dither, EveryPictureStartsAfresh) {
  const TargaFile t = three_pixel_rows(2, kTopDown, 1);
  auto canvas = sentinel_canvas();
  for (int again = 0; again < 2; ++again) {
    ASSERT_EQ(decode(t, *canvas, true), LoadStatus::ok);
    EXPECT_EQ(canvas->at(318, 239), 0x03FF);
    EXPECT_EQ(canvas->at(319, 239), 0x07FF);
  }
}

// Decoding keeps no state between calls, so pictures may be decoded on
// several threads at once.
TEST(Dither, ConcurrentDecodesAgreeWithSequentialOnes) {
  constexpr int kThreads = 4;
  std::vector<TargaFile> pictures;
  for (int p = 0; p < kThreads; ++p) {
    TargaFile t;
    t.image_type = p % 2 ? 10 : 2;
    t.width = static_cast<std::uint16_t>(300 + 40 * p);
    t.height = 200;
    for (int i = 0; i < t.width * t.height; ++i) {
      if (t.image_type == 10) t.pixels.push_back(0x00);
      for (int c = 0; c < 3; ++c) t.pixels.push_back(static_cast<std::uint8_t>(i * (c + 3) + p));
    }
    pictures.push_back(t);
  }
  std::vector<std::unique_ptr<FrameCanvas>> expected;
  for (const TargaFile& t : pictures) {
    expected.push_back(sentinel_canvas());
    ASSERT_EQ(decode(t, *expected.back(), true), LoadStatus::ok);
  }
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int p = 0; p < kThreads; ++p) {
    threads.emplace_back([&, p] {
      const auto file = pictures[static_cast<std::size_t>(p)].bytes();
      auto canvas = sentinel_canvas();
      for (int round = 0; round < 20; ++round) {
        if (decode_targa(file, true, *canvas).status() != LoadStatus::ok ||
            !(*canvas == *expected[static_cast<std::size_t>(p)])) {
          ++mismatches[static_cast<std::size_t>(p)];
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));
}

}  // namespace
}  // namespace zoetra::targa
