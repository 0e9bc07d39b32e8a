// Error diffusion of true-colour rows.
#include "targa/dither.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tga_fixture.h"

namespace zoetra::targa {
namespace {

using testing::decode;
using testing::kRightToLeft;
using testing::kTopDown;
using testing::sentinel_canvas;
using testing::TargaFile;

// A row of `count` pixels whose three components are all `value`.
std::vector<std::uint8_t> flat_row(int count, std::uint8_t value) {
  return std::vector<std::uint8_t>(static_cast<std::size_t>(count) * 3, value);
}

// The blue components of a row (all three are equal in these rows).
std::vector<int> blues(const std::vector<std::uint8_t>& row) {
  std::vector<int> out;
  for (std::size_t i = 0; i < row.size(); i += 3) {
    EXPECT_EQ(row[i], row[i + 1]);
    EXPECT_EQ(row[i], row[i + 2]);
    out.push_back(row[i]);
  }
  return out;
}

TEST(Dither, FlatRowsOfFive) {
  Ditherer d;
  auto row = flat_row(4, 5);
  d.adjust_row(row);
  EXPECT_EQ(blues(row), (std::vector<int>{5, 8, 5, 8}));
  for (int again = 0; again < 3; ++again) {
    row = flat_row(4, 5);
    d.adjust_row(row);
    EXPECT_EQ(blues(row), (std::vector<int>{6, 9, 5, 8})) << "row " << again + 2;
  }
}

TEST(Dither, FlatRowOfSix) {
  Ditherer d;
  auto row = flat_row(4, 6);
  d.adjust_row(row);
  EXPECT_EQ(blues(row), (std::vector<int>{6, 10, 7, 10}));
}

TEST(Dither, FullComponentStaysFull) {
  Ditherer d;
  for (int r = 0; r < 3; ++r) {
    auto row = flat_row(5, 255);
    d.adjust_row(row);
    EXPECT_EQ(blues(row), (std::vector<int>(5, 255)));
  }
}

// Each pixel of a one-pixel row takes a quarter of the remainder of the
// pixel before it, and nothing else.
TEST(Dither, OnePixelRowsPassAQuarterDown) {
  Ditherer d;
  const int stored[] = {7, 7, 7, 4, 4, 3};
  // A remainder of 4 to 7 passes on 1, one of 0 to 3 nothing.
  const int expected[] = {7, 8, 7, 5, 5, 4};
  for (int r = 0; r < 6; ++r) {
    auto row = flat_row(1, static_cast<std::uint8_t>(stored[r]));
    d.adjust_row(row);
    EXPECT_EQ(blues(row), (std::vector<int>{expected[r]})) << "row " << r;
  }
}

TEST(Dither, ComponentsAreIndependent) {
  Ditherer d;
  std::vector<std::uint8_t> row = {5, 6, 255, 5, 6, 255, 5, 6, 255, 5, 6, 255};
  d.adjust_row(row);
  EXPECT_EQ(row, (std::vector<std::uint8_t>{5, 6, 255, 8, 10, 255, 5, 7, 255, 8, 10, 255}));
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
  for (const std::uint8_t type : {2, 10}) {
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
    t.width = 300 + 40 * p;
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
        if (decode_targa(file, true, *canvas) != LoadStatus::ok ||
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
