// Which headers the reader accepts, and the load status of every refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tga_fixture.h"

namespace zoetra::targa {
namespace {

using testing::decode;
using testing::sentinel_canvas;
using testing::TargaFile;

// A picture of the given kind with enough pixel data for either coding:
// five zero bytes per pixel are a complete file raw (surplus ignored) and
// run-length coded (one-pixel raw packets).
TargaFile picture(std::uint8_t image_type, std::uint8_t depth) {
  TargaFile t;
  t.image_type = image_type;
  t.depth = depth;
  t.width = 3;
  t.height = 2;
  t.colour_map_type = 1;
  t.colour_map_length = 4;
  t.entry_bits = 24;
  t.colour_map.assign(4 * 3, 0);
  t.pixels.assign(3 * 2 * 5, 0);
  return t;
}

TEST(TargaHeader, FormatTableAcceptsExactlyTheTwelveFormats) {
  const std::set<std::pair<int, int>> supported = {{1, 1},  {1, 2},  {2, 2},  {2, 3},
                                                   {2, 4},  {3, 1},  {9, 1},  {9, 2},
                                                   {10, 2}, {10, 3}, {10, 4}, {11, 1}};
  auto canvas = sentinel_canvas();
  for (int type = 0; type <= 255; ++type) {
    for (int bytes = 1; bytes <= 4; ++bytes) {
      const TargaFile t =
          picture(static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(8 * bytes));
      const LoadStatus expected =
          supported.contains({type, bytes}) ? LoadStatus::ok : LoadStatus::unknown_type;
      EXPECT_EQ(decode(t, *canvas), expected) << "type " << type << ", " << bytes << " bytes";
    }
  }
}

struct HeaderCase {
  const char* name;
  std::function<void(TargaFile&)> change;
  LoadStatus expected;
};

TEST(TargaHeader, LoadStatusOfHeaderCases) {
  const auto ok = LoadStatus::ok;
  const auto unknown = LoadStatus::unknown_type;
  auto set_depth = [](int type, int depth) {
    return [=](TargaFile& t) {
      t.image_type = static_cast<std::uint8_t>(type);
      t.depth = static_cast<std::uint8_t>(depth);
    };
  };
  const HeaderCase cases[] = {
      {"depth 15 reads as 16", set_depth(2, 15), ok},
      {"depth 17 is two bytes", set_depth(2, 17), ok},
      {"depth 23 is two bytes", set_depth(10, 23), ok},
      {"depth 12 grey is one byte", set_depth(3, 12), ok},
      {"depth 12 true colour is one byte", set_depth(2, 12), unknown},
      {"depth 7 is no bytes", set_depth(3, 7), unknown},
      {"depth 40 is five bytes", set_depth(2, 40), unknown},
      {"type 0", set_depth(0, 24), unknown},
      {"type 12", set_depth(12, 8), unknown},
      {"width 0", [](TargaFile& t) { t.width = 0; }, unknown},
      {"width 1025", [](TargaFile& t) { t.width = 1025; }, unknown},
      {"width 0x8000 is negative", [](TargaFile& t) { t.width = 0x8000; }, unknown},
      {"height 0", [](TargaFile& t) { t.height = 0; }, unknown},
      {"height 1025", [](TargaFile& t) { t.height = 1025; }, unknown},
      {"height 0xFFFF is negative", [](TargaFile& t) { t.height = 0xFFFF; }, unknown},
      {"width 1024",
       [](TargaFile& t) {
         t.width = 1024;
         t.pixels.assign(1024 * 2 * 3, 0);
       },
       ok},
      {"height 1024",
       [](TargaFile& t) {
         t.height = 1024;
         t.pixels.assign(3 * 1024 * 3, 0);
       },
       ok},
      {"image ID of 255 bytes", [](TargaFile& t) { t.id.assign(255, 'x'); }, ok},
      {"true colour ignores a bad map entry size", [](TargaFile& t) { t.entry_bits = 7; }, ok},
  };
  auto canvas = sentinel_canvas();
  for (const HeaderCase& c : cases) {
    TargaFile t = picture(2, 24);
    c.change(t);
    EXPECT_EQ(decode(t, *canvas), c.expected) << c.name;
  }
}

TEST(TargaHeader, ColourMappedPicturesNeedTwoToFourByteEntries) {
  const std::pair<int, LoadStatus> cases[] = {
      {0, LoadStatus::unknown_type}, {8, LoadStatus::unknown_type},  {15, LoadStatus::unknown_type},
      {16, LoadStatus::ok},          {24, LoadStatus::ok},           {32, LoadStatus::ok},
      {39, LoadStatus::ok},          {40, LoadStatus::unknown_type},
  };
  auto canvas = sentinel_canvas();
  for (const std::uint8_t type : std::initializer_list<std::uint8_t>{1, 9}) {
    for (const auto& [bits, expected] : cases) {
      TargaFile t = picture(type, 8);
      t.entry_bits = static_cast<std::uint8_t>(bits);
      t.colour_map.assign(4 * static_cast<std::size_t>(bits / 8), 0);
      EXPECT_EQ(decode(t, *canvas), expected) << "type " << int{type} << ", " << bits << " bits";
      // The check holds even when the file carries no map.
      t.colour_map_type = 0;
      t.colour_map.clear();
      EXPECT_EQ(decode(t, *canvas), expected) << "no map, " << bits << " bits";
    }
  }
}

// The header is checked field by field in a fixed order; a file with two
// faults is refused for the first.
TEST(TargaHeader, FirstFaultDecidesTheStatus) {
  auto canvas = sentinel_canvas();
  auto with_short_id = [](TargaFile t) {
    t.id.assign(10, 'x');
    auto file = t.bytes();
    file.resize(18 + 5);
    return file;
  };
  TargaFile bad_type = picture(4, 24);
  EXPECT_EQ(decode_targa(with_short_id(bad_type), false, *canvas).status(),
            LoadStatus::unknown_type);
  TargaFile bad_width = picture(2, 24);
  bad_width.width = 2000;
  EXPECT_EQ(decode_targa(with_short_id(bad_width), false, *canvas).status(),
            LoadStatus::unknown_type);
  // The image ID is read before the map entry size is looked at.
  TargaFile bad_entry = picture(1, 8);
  bad_entry.entry_bits = 15;
  EXPECT_EQ(decode(bad_entry, *canvas), LoadStatus::unknown_type);
  EXPECT_EQ(decode_targa(with_short_id(bad_entry), false, *canvas).status(),
            LoadStatus::cannot_read);
  // A short header is never taken apart.
  const auto header = picture(4, 24).bytes();
  for (std::size_t size = 0; size < 18; ++size) {
    EXPECT_EQ(decode_targa(std::span(header).first(size), false, *canvas).status(),
              LoadStatus::cannot_read)
        << size << " bytes";
  }
}

// Every file cut short, wherever the cut falls (header, image ID, colour map,
// pixel rows or run-length packets), is refused and leaves the canvas as it
// was.
TEST(TargaHeader, EveryCutShortFileIsRefusedUntouched) {
  std::vector<std::pair<std::string, TargaFile>> files;
  {
    TargaFile t = picture(1, 8);  // raw indices with ID and map
    t.id.assign(7, 'i');
    t.pixels = {0, 1, 2, 3, 2, 1};
    files.emplace_back("raw colour-mapped", t);
  }
  {
    TargaFile t = picture(10, 24);  // run-length true colour, map skipped
    t.id.assign(3, 'i');
    t.width = 4;
    t.height = 3;
    // A run crossing the first row end, then raw packets crossing the next.
    t.pixels = {0x84, 1,  2,  3,  0x04, 4,  5,  6,  7,    8,  9,  10,
                11,   12, 13, 14, 15,   16, 17, 18, 0x82, 19, 20, 21};
    files.emplace_back("run-length true colour", t);
  }
  {
    TargaFile t = picture(11, 8);  // a single packet for the whole picture
    t.colour_map_type = 0;
    t.colour_map.clear();
    t.pixels = {0x85, 0x40};
    files.emplace_back("one run-length packet", t);
  }
  for (const auto& [name, tga] : files) {
    const auto file = tga.bytes();
    auto canvas = sentinel_canvas();
    const auto untouched = *canvas;
    for (std::size_t size = 0; size < file.size(); ++size) {
      ASSERT_EQ(decode_targa(std::span(file).first(size), false, *canvas).status(),
                LoadStatus::cannot_read)
          << name << " cut to " << size << " of " << file.size() << " bytes";
      ASSERT_TRUE(*canvas == untouched) << name << " cut to " << size;
    }
    EXPECT_EQ(decode_targa(file, false, *canvas).status(), LoadStatus::ok) << name;
    EXPECT_FALSE(*canvas == untouched) << name;
  }
}

// A length field of 32768 or more is negative: no map, nothing skipped.
TEST(TargaHeader, NegativeColourMapLengthMeansNoMap) {
  auto canvas = sentinel_canvas();
  TargaFile t;
  t.colour_map_type = 1;
  t.colour_map_length = 0x8000;
  t.entry_bits = 24;
  t.pixels = {0x08, 0x10, 0x18};
  ASSERT_EQ(decode(t, *canvas), LoadStatus::ok);
  EXPECT_EQ(canvas->at(319, 239), hicolor_from_bgr(0x08, 0x10, 0x18));
}

// A Targa picture known without a signature, for the viewer and the page to
// name: the headers that hold together, and a table of those that do not.
TEST(TargaHeader, LooksLikeTargaByAHeaderThatHoldsTogether) {
  const auto with_pixels = [](TargaFile t) {
    t.pixels.assign(
        std::size_t{t.width} * t.height * static_cast<std::size_t>(std::max(1, t.depth / 8)), 0x40);
    return t;
  };
  TargaFile mapped;
  mapped.colour_map_type = 1;
  mapped.image_type = 1;
  mapped.colour_map_length = 2;
  mapped.entry_bits = 24;
  mapped.colour_map = std::vector<std::uint8_t>(6, 0x80);
  mapped.depth = 8;
  mapped.width = 4;
  mapped.height = 3;
  TargaFile grey;
  grey.image_type = 3;
  grey.depth = 8;
  grey.width = 5;
  grey.height = 2;
  TargaFile runs;
  runs.image_type = 10;
  runs.width = 3;
  runs.height = 3;
  runs.pixels = zoetra::testing::runs_of(9, {1, 2, 3});
  // 100 bytes of anything, then the signature that ends a Targa file.
  const std::string_view signature("TRUEVISION-XFILE.\0", 18);
  std::vector<std::uint8_t> signed_file(100 + signature.size(), 0x77);
  std::copy(signature.begin(), signature.end(), signed_file.end() - 18);
  EXPECT_TRUE(looks_like_targa(with_pixels(mapped).bytes()));
  EXPECT_TRUE(looks_like_targa(with_pixels(grey).bytes()));
  EXPECT_TRUE(looks_like_targa(runs.bytes()));
  EXPECT_TRUE(looks_like_targa(with_pixels(picture(2, 32)).bytes()));
  EXPECT_TRUE(looks_like_targa(signed_file));

  struct Case {
    const char* what;
    std::function<void(TargaFile&)> change;
  };
  const Case wrong[] = {
      {"no pixels after the header", [](TargaFile& t) { t.pixels.clear(); }},
      {"a kind the format has not", [](TargaFile& t) { t.image_type = 4; }},
      {"a depth the format has not", [](TargaFile& t) { t.depth = 17; }},
      {"a colour-map type beyond 1", [](TargaFile& t) { t.colour_map_type = 2; }},
      {"a colour-mapped picture without a map", [](TargaFile& t) { t.colour_map_type = 0; }},
      {"a map of entries of no known size", [](TargaFile& t) { t.entry_bits = 12; }},
      {"no width", [](TargaFile& t) { t.width = 0; }},
      {"interleaved rows", [](TargaFile& t) { t.descriptor |= 0x40; }},
      {"a map longer than the file", [](TargaFile& t) { t.colour_map_length = 300; }},
  };
  for (const Case& c : wrong) {
    TargaFile t = with_pixels(mapped);
    c.change(t);
    if (c.what != std::string_view("no pixels after the header")) t = with_pixels(t);
    EXPECT_FALSE(looks_like_targa(t.bytes())) << c.what;
  }
  const std::string_view text = "Hello, this is no picture at all.\n";
  EXPECT_FALSE(looks_like_targa({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
  EXPECT_FALSE(looks_like_targa({}));
}

}  // namespace
}  // namespace zoetra::targa
