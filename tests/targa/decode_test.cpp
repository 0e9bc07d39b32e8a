// Pixel decoding: formats, colour maps, placement, row order and run-length
// packets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tga_fixture.h"

namespace zoetra::targa {
namespace {

using testing::add_run;
using testing::decode;
using testing::kRightToLeft;
using testing::kSentinel;
using testing::kTopDown;
using testing::put16;
using testing::run_length_code;
using testing::sentinel_canvas;
using testing::TargaFile;

constexpr HiColor grey(unsigned level) {
  return static_cast<HiColor>(level << 10 | level << 5 | level);
}

// A 24-bit colour map whose entry k is blue k, green 2k, red 3k (mod 256).
std::vector<std::uint8_t> bgr_map(int entries) {
  std::vector<std::uint8_t> map;
  for (int k = 0; k < entries; ++k) {
    map.push_back(static_cast<std::uint8_t>(k));
    map.push_back(static_cast<std::uint8_t>(2 * k));
    map.push_back(static_cast<std::uint8_t>(3 * k));
  }
  return map;
}

HiColor bgr_map_entry(int k) {
  return hicolor_from_bgr(static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(2 * k),
                          static_cast<std::uint8_t>(3 * k));
}

struct PixelCase {
  const char* name;
  std::uint8_t image_type;
  std::uint8_t depth;
  std::vector<std::uint8_t> stored;  // one pixel as stored
  HiColor expected;
};

// One pixel of every format, raw and as a run-length packet, drawn at the
// centre of the canvas.
TEST(TargaDecode, OnePixelOfEveryFormat) {
  const PixelCase cases[] = {
      {"8-bit index", 1, 8, {200}, bgr_map_entry(200)},
      {"16-bit index uses its low byte", 1, 16, {0x02, 0x01}, bgr_map_entry(2)},
      {"16-bit true colour keeps bit 15", 2, 16, {0x00, 0xFC}, 0xFC00},
      {"15-bit true colour reads as 16", 2, 15, {0x34, 0x92}, 0x9234},
      {"24-bit true colour truncates",
       2,
       24,
       {0x0F, 0x17, 0xFF},
       hicolor_from_bgr(0x0F, 0x17, 0xFF)},
      {"32-bit ignores alpha 0",
       2,
       32,
       {0x47, 0x88, 0x19, 0x00},
       hicolor_from_bgr(0x47, 0x88, 0x19)},
      {"32-bit ignores alpha 255",
       2,
       32,
       {0x47, 0x88, 0x19, 0xFF},
       hicolor_from_bgr(0x47, 0x88, 0x19)},
      {"8-bit grey", 3, 8, {0x4F}, grey(9)},
  };
  for (const PixelCase& c : cases) {
    for (const bool run_length : {false, true}) {
      TargaFile t;
      t.image_type = static_cast<std::uint8_t>(c.image_type + (run_length ? 8 : 0));
      t.depth = c.depth;
      // Every picture carries the same map; only colour-mapped ones use it.
      t.colour_map_type = 1;
      t.colour_map_length = 256;
      t.entry_bits = 24;
      t.colour_map = bgr_map(256);
      if (run_length) {
        add_run(t.pixels, 1, c.stored);
      } else {
        t.pixels = c.stored;
      }
      auto canvas = sentinel_canvas();
      ASSERT_EQ(decode(t, *canvas), LoadStatus::ok) << c.name;
      EXPECT_EQ(canvas->at(319, 239), c.expected) << c.name << (run_length ? ", run-length" : "");
      EXPECT_EQ(canvas->at(318, 239), kSentinel);
      EXPECT_EQ(canvas->at(320, 239), kSentinel);
    }
  }
}

// Map entries of each size become palette colours in the order stored,
// whatever index the header says the map starts at.
TEST(TargaDecode, ColourMapEntriesBecomeThePalette) {
  const struct {
    const char* name;
    std::uint8_t entry_bits;
    std::uint16_t first_entry;
    std::vector<std::uint8_t> map;
    std::vector<std::uint8_t> pixels;  // 8-bit indices, one row
    std::vector<HiColor> expected;
  } cases[] = {
      {"16-bit entries drop bit 15",
       16,
       0,
       {0x1F, 0x00, 0x00, 0x7C, 0xFF, 0xFF, 0x00, 0xFC},
       {0, 1, 2, 3},
       {0x001F, 0x7C00, 0x7FFF, 0x7C00}},
      {"32-bit entries ignore alpha",
       32,
       0,
       {0x10, 0x20, 0x30, 0x00, 0x10, 0x20, 0x30, 0xFF},
       {0, 1},
       {hicolor_from_bgr(0x10, 0x20, 0x30), hicolor_from_bgr(0x10, 0x20, 0x30)}},
      {"the first entry index is ignored",
       24,
       16,
       bgr_map(20),
       {0, 17},
       {bgr_map_entry(0), bgr_map_entry(17)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TargaFile t;
    t.image_type = 1;
    t.depth = 8;
    t.width = static_cast<std::uint16_t>(c.pixels.size());
    t.colour_map_type = 1;
    t.first_entry = c.first_entry;
    t.colour_map_length = static_cast<std::uint16_t>(c.map.size() / (c.entry_bits / 8));
    t.entry_bits = c.entry_bits;
    t.colour_map = c.map;
    t.pixels = c.pixels;
    auto canvas = sentinel_canvas();
    ASSERT_EQ(decode(t, *canvas), LoadStatus::ok);
    const int left = 320 - static_cast<int>(c.pixels.size()) / 2;  // drawn centred
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(canvas->at(left + static_cast<int>(i), 239), c.expected[i]) << i;
    }
    EXPECT_EQ(canvas->at(left - 1, 239), kSentinel);
  }
}

// Index i of a map-less picture, and any index past the map's end, shows
// grey level i / 8.
TEST(TargaDecode, IndicesWithoutMapEntryDrawTheGreyRamp) {
  TargaFile t;
  t.image_type = 1;
  t.depth = 8;
  t.width = 256;
  t.entry_bits = 24;
  for (int i = 0; i < 256; ++i) t.pixels.push_back(static_cast<std::uint8_t>(i));
  auto canvas = sentinel_canvas();
  ASSERT_EQ(decode(t, *canvas), LoadStatus::ok);
  for (int i = 0; i < 256; ++i)
    EXPECT_EQ(canvas->at(192 + i, 239), grey(static_cast<unsigned>(i / 8)));

  t.colour_map_type = 1;
  t.colour_map_length = 10;
  t.colour_map = bgr_map(10);
  ASSERT_EQ(decode(t, *canvas), LoadStatus::ok);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(canvas->at(192 + i, 239),
              i < 10 ? bgr_map_entry(i) : grey(static_cast<unsigned>(i / 8)))
        << i;
  }
}

// The first 256 entries become the palette; the pixels follow the last entry.
TEST(TargaDecode, LongColourMapIsSkippedPastItsFirst256Entries) {
  for (const std::uint8_t type : std::initializer_list<std::uint8_t>{1, 9}) {
    TargaFile t;
    t.image_type = type;
    t.depth = 8;
    t.width = 3;
    t.colour_map_type = 1;
    t.colour_map_length = 300;
    t.entry_bits = 24;
    t.colour_map = bgr_map(300);
    t.pixels = type == 1 ? std::vector<std::uint8_t>{5, 255, 44}
                         : std::vector<std::uint8_t>{0x02, 5, 255, 44};
    auto canvas = sentinel_canvas();
    ASSERT_EQ(decode(t, *canvas), LoadStatus::ok);
    EXPECT_EQ(canvas->at(318, 239), bgr_map_entry(5));
    EXPECT_EQ(canvas->at(319, 239), bgr_map_entry(255));
    EXPECT_EQ(canvas->at(320, 239), bgr_map_entry(44));
  }
}

TEST(TargaDecode, TrueColourSkipsItsColourMap) {
  TargaFile t;
  t.width = 2;
  t.colour_map_type = 1;
  t.colour_map_length = 3;
  t.entry_bits = 32;
  t.colour_map.assign(12, 0xEE);
  t.pixels = {1, 2, 3, 200, 100, 50};
  t.id.assign(9, 'z');
  auto canvas = sentinel_canvas();
  ASSERT_EQ(decode(t, *canvas), LoadStatus::ok);
  EXPECT_EQ(canvas->at(319, 239), hicolor_from_bgr(1, 2, 3));
  EXPECT_EQ(canvas->at(320, 239), hicolor_from_bgr(200, 100, 50));
}

// Picture pixel (x, y), stored as a 16-bit word; bit 15 varies too.
HiColor code_of(int x, int y) {
  return static_cast<HiColor>(x * 37 + y * 1009);
}

// The picture `code_of` of the given size, stored in the given row and
// column order.
TargaFile coded_picture(int width, int height, std::uint8_t descriptor) {
  TargaFile t;
  t.width = static_cast<std::uint16_t>(width);
  t.height = static_cast<std::uint16_t>(height);
  t.depth = 16;
  t.descriptor = descriptor;
  for (int r = 0; r < height; ++r) {
    const int y = (descriptor & kTopDown) ? r : height - 1 - r;
    for (int c = 0; c < width; ++c) {
      const int x = (descriptor & kRightToLeft) ? width - 1 - c : c;
      put16(t.pixels, code_of(x, y));
    }
  }
  return t;
}

struct PlacementCase {
  int width, height;
  int left, top;      // canvas position of picture pixel (0, 0)
  int columns, rows;  // how much of the picture shows
};

// Whatever the storage order, the canvas shows the picture's top left part
// at its centred position and nothing else changes.
TEST(TargaDecode, PlacementAndStorageOrder) {
  const PlacementCase cases[] = {
      {1, 1, 319, 239, 1, 1},       {100, 50, 270, 215, 100, 50}, {101, 51, 269, 214, 101, 51},
      {640, 480, 0, 0, 640, 480},   {639, 479, 0, 0, 639, 479},   {641, 481, 0, 0, 640, 480},
      {1024, 1024, 0, 0, 640, 480}, {1024, 3, 0, 238, 640, 3},    {2, 1024, 319, 0, 2, 480},
  };
  const std::uint8_t orders[] = {0, kTopDown, kRightToLeft, kTopDown | kRightToLeft};
  for (const PlacementCase& c : cases) {
    for (const std::uint8_t descriptor : orders) {
      for (const bool run_length : {false, true}) {
        TargaFile t = coded_picture(c.width, c.height, descriptor);
        if (run_length) {
          t.image_type = 10;
          t.pixels = run_length_code(t.pixels, 2);
        }
        auto canvas = sentinel_canvas();
        ASSERT_EQ(decode(t, *canvas), LoadStatus::ok);
        int wrong = 0;
        for (int y = 0; y < kCanvasHeight; ++y) {
          for (int x = 0; x < kCanvasWidth; ++x) {
            const int px = x - c.left;
            const int py = y - c.top;
            const bool inside = px >= 0 && px < c.columns && py >= 0 && py < c.rows;
            const HiColor expected = inside ? code_of(px, py) : kSentinel;
            if (canvas->at(x, y) != expected && wrong++ < 3) {
              ADD_FAILURE() << c.width << "x" << c.height << " descriptor " << int{descriptor}
                            << ": canvas (" << x << ", " << y << ")";
            }
          }
        }
        EXPECT_EQ(wrong, 0) << c.width << "x" << c.height << " descriptor " << int{descriptor}
                            << (run_length ? ", run-length" : "");
      }
    }
  }
}

TEST(TargaDecode, OtherDescriptorBitsAreIgnored) {
  auto plain = sentinel_canvas();
  auto flagged = sentinel_canvas();
  ASSERT_EQ(decode(coded_picture(7, 5, kTopDown), *plain), LoadStatus::ok);
  TargaFile t = coded_picture(7, 5, kTopDown);
  t.descriptor |= 0xCF;
  ASSERT_EQ(decode(t, *flagged), LoadStatus::ok);
  EXPECT_TRUE(*plain == *flagged);
}

TEST(TargaDecode, NewPictureLeavesOldPixelsAroundIt) {
  auto canvas = sentinel_canvas();
  ASSERT_EQ(decode(coded_picture(640, 480, kTopDown), *canvas), LoadStatus::ok);
  ASSERT_EQ(decode(coded_picture(320, 200, 0), *canvas), LoadStatus::ok);
  EXPECT_EQ(canvas->at(159, 140), code_of(159, 140));
  EXPECT_EQ(canvas->at(160, 139), code_of(160, 139));
  EXPECT_EQ(canvas->at(160, 140), code_of(0, 0));
  EXPECT_EQ(canvas->at(479, 339), code_of(319, 199));
  EXPECT_EQ(canvas->at(480, 339), code_of(480, 339));
  EXPECT_EQ(canvas->at(479, 340), code_of(479, 340));
}

// A run packet beginning at the last pixel of a row supplies the first four
// of the next; raw packets cross rows the same way.
TEST(TargaDecode, RunLengthPacketsCrossRowEnds) {
  TargaFile t;
  t.image_type = 11;
  t.depth = 8;
  t.width = 5;
  t.height = 3;
  t.pixels = {0x03, 8,  16, 24, 32,           // raw, row 0 columns 0..3
              0x84, 40,                       // run of 5: row 0 column 4, row 1 columns 0..3
              0x05, 48, 56, 64, 72, 80, 88};  // raw of 6: row 1 column 4, row 2
  auto canvas = sentinel_canvas();
  ASSERT_EQ(decode(t, *canvas), LoadStatus::ok);
  const unsigned expected[3][5] = {{1, 2, 3, 4, 5}, {5, 5, 5, 5, 6}, {7, 8, 9, 10, 11}};
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      EXPECT_EQ(canvas->at(317 + x, 238 + y), grey(expected[y][x])) << x << ", " << y;
    }
  }
}

// Surplus pixels in the last packet and bytes after it are ignored.
TEST(TargaDecode, RunLengthSurplusIsIgnored) {
  TargaFile t;
  t.image_type = 10;
  t.depth = 24;
  t.width = 2;
  t.height = 2;
  t.pixels = {0x05, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4};  // raw of 6, file ends after 4
  auto canvas = sentinel_canvas();
  ASSERT_EQ(decode(t, *canvas), LoadStatus::ok);
  EXPECT_EQ(canvas->at(320, 240), hicolor_from_bgr(4, 4, 4));
  t.pixels = {0xFF, 0, 0, 255, 9, 9, 9, 9};  // run of 128, then junk
  ASSERT_EQ(decode(t, *canvas), LoadStatus::ok);
  EXPECT_EQ(canvas->at(320, 240), 0x7C00);
}

// Raw and run-length coded, bottom-up and top-down: the same canvas, for
// every pixel size, with packets running over row ends.
TEST(TargaDecode, RawAndRunLengthAndBothRowOrdersAgree) {
  struct Kind {
    std::uint8_t raw_type, depth;
    std::size_t bytes;
  };
  const Kind kinds[] = {{1, 8, 1}, {1, 16, 2}, {2, 16, 2}, {2, 24, 3}, {2, 32, 4}, {3, 8, 1}};
  constexpr int kWidth = 130;
  constexpr int kHeight = 5;
  for (const Kind& k : kinds) {
    // Long runs, short runs and noise, picture order (top row first).
    std::vector<std::uint8_t> top_down;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const bool noisy = (x / 40 + y) % 2 == 0;
        const int v = noisy ? (x * 7 + y * 13) : (y * 50 + x / 60);
        for (std::size_t b = 0; b < k.bytes; ++b) {
          top_down.push_back(static_cast<std::uint8_t>(v + 31 * static_cast<int>(b)));
        }
      }
    }
    std::vector<std::uint8_t> bottom_up;
    const std::size_t row = kWidth * k.bytes;
    for (std::size_t y = kHeight; y-- > 0;) {
      bottom_up.insert(bottom_up.end(), top_down.begin() + static_cast<std::ptrdiff_t>(y * row),
                       top_down.begin() + static_cast<std::ptrdiff_t>((y + 1) * row));
    }
    std::unique_ptr<FrameCanvas> canvases[4];
    int n = 0;
    for (const bool run_length : {false, true}) {
      for (const bool is_top_down : {true, false}) {
        TargaFile t;
        t.image_type = static_cast<std::uint8_t>(k.raw_type + (run_length ? 8 : 0));
        t.depth = k.depth;
        t.width = kWidth;
        t.height = kHeight;
        t.descriptor = is_top_down ? kTopDown : 0;
        t.colour_map_type = 1;
        t.colour_map_length = 256;
        t.entry_bits = 24;
        t.colour_map = bgr_map(256);
        const auto& stored = is_top_down ? top_down : bottom_up;
        t.pixels = run_length ? run_length_code(stored, k.bytes) : stored;
        canvases[n] = sentinel_canvas();
        ASSERT_EQ(decode(t, *canvases[n]), LoadStatus::ok);
        ++n;
      }
    }
    EXPECT_NE(canvases[0]->at(255, 238), kSentinel);
    for (int i = 1; i < 4; ++i) {
      EXPECT_TRUE(*canvases[0] == *canvases[i]) << "depth " << int{k.depth} << " variant " << i;
    }
  }
}

}  // namespace
}  // namespace zoetra::targa
