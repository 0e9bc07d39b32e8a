/*
 * Checks that palette files of five kinds (GIMP, JASC, Photoshop, PNG and GIF) are read into the
 * right colours, or refused with the right cause and place. The files are built in memory, the PNG
 * and GIF ones by libpng and giflib themselves, and go straight to parse_palette_file with a path
 * that need not exist. The built binary files take their colours from entry(), so the palette from
 * test_palette() of the same size is the expected answer. Only the last test goes through the
 * disk, with read_palette_file.
 */
#include "palette/palette_file.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace zoetra::palette {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::string_view_literals;

// Taking a view lets a literal marked sv keep its zero bytes, which the short GIF heads below
// need; a plain literal would end at the first zero.
Bytes text(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

Palette palette_of(std::initializer_list<Rgb> colours) {
  Palette p;
  for (const Rgb c : colours) p.add(c);
  return p;
}

// Entry i of a test palette of n colours: distinct, spread over the cube.
Rgb entry(std::size_t i) {
  // Red alone keeps the entries distinct for i below 256. Blue wraps round: entry 40 is 40, 215,
  // 24, since 280 - 256 = 24.
  return {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
          static_cast<std::uint8_t>(i * 7)};
}
Palette test_palette(std::size_t n) {
  Palette p;
  for (std::size_t i = 0; i < n; ++i) p.add(entry(i));
  return p;
}

// A Photoshop table is 768 bytes, 256 colours of 3, with zeros after the last colour given. With a
// count it grows to 772 by two 16-bit numbers, high byte first: 257 becomes 1, 1. A transparent
// index of 0xFFFF means none, and the argument has no effect when there is no count.
Bytes act_file(std::size_t colours, std::optional<int> count, int transparent = 0xFFFF) {
  Bytes bytes(768, 0);
  for (std::size_t i = 0; i < colours; ++i) {
    bytes[3 * i] = entry(i).red;
    bytes[3 * i + 1] = entry(i).green;
    bytes[3 * i + 2] = entry(i).blue;
  }
  if (count) {
    for (const int v : {*count, transparent}) {
      bytes.push_back(static_cast<std::uint8_t>(v >> 8));
      bytes.push_back(static_cast<std::uint8_t>(v));
    }
  }
  return bytes;
}

// A PNG of indices written by libpng, with a palette of `n` test colours.
Bytes indexed_png(std::size_t n) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 4;
  image.height = 1;
  image.format = PNG_FORMAT_RGB_COLORMAP;
  image.colormap_entries = static_cast<png_uint_32>(n);
  Bytes map;
  for (std::size_t i = 0; i < n; ++i) {
    map.push_back(entry(i).red);
    map.push_back(entry(i).green);
    map.push_back(entry(i).blue);
  }
  Bytes pixels(4, 0);
  // One pixel uses the last entry, so the picture refers to the palette's whole range and not just
  // to entry 0.
  pixels[1] = static_cast<std::uint8_t>(n - 1);
  png_alloc_size_t size = 0;
  // With no buffer libpng only reports how many bytes it needs. The second call writes them and
  // sets size to what it used, to which the vector is then cut.
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, map.data()));
  Bytes out(size);
  EXPECT_TRUE(
      png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, map.data()));
  out.resize(size);
  return out;
}

// Two true-colour pixels, written without a colour map: a valid PNG that has no palette to give.
Bytes rgb_png() {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 2;
  image.height = 1;
  image.format = PNG_FORMAT_RGB;
  const Bytes pixels = {1, 2, 3, 4, 5, 6};
  png_alloc_size_t size = 0;
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr));
  Bytes out(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr));
  out.resize(size);
  return out;
}

// The write callback of giflib: UserData is the pointer handed to EGifOpen, here the vector being
// filled. The return value is the number of bytes taken, and anything but length would count as a
// failed write.
int append_bytes(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

// A one-picture GIF written by giflib, its colour table global or the
// picture's own, with an extension before the picture.
Bytes gif_file(std::size_t n, bool global) {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, append_bytes, &error);
  EXPECT_NE(gif, nullptr);
  std::vector<GifColorType> colours(n);
  for (std::size_t i = 0; i < n; ++i) colours[i] = {entry(i).red, entry(i).green, entry(i).blue};
  // giflib makes a map only for a power of two of colours and returns null otherwise, so n must be
  // 2, 4, 8 and so on up to 256.
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(n), colours.data());
  // Extensions belong to GIF89a. The version has to be set before the screen descriptor, because
  // the signature is written along with it.
  EGifSetGifVersion(gif, true);
  EXPECT_EQ(EGifPutScreenDesc(gif, 2, 1, 8, 0, global ? map : nullptr), GIF_OK);
  const GifByteType comment[] = {'h', 'i'};
  EXPECT_EQ(EGifPutExtension(gif, COMMENT_EXT_FUNC_CODE, 2, comment), GIF_OK);
  EXPECT_EQ(EGifPutImageDesc(gif, 0, 0, 2, 1, false, global ? nullptr : map), GIF_OK);
  GifPixelType line[] = {0, 1};
  EXPECT_EQ(EGifPutLine(gif, line, 2), GIF_OK);
  // Closing writes the end of the file and frees gif, so the bytes are complete only from here on.
  // The map was made here and is freed here.
  EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
  GifFreeMapObject(map);
  return out;
}

// A file that must parse, and what it must give. The path counts as well as the bytes: the cases
// vary the case of the extension, and one GIMP file is named .txt to show that its first line is
// enough. A row that leaves out transparent expects none.
struct Good {
  const char* what;
  const char* path;
  Bytes bytes;
  Palette palette;
  std::optional<std::uint8_t> transparent = std::nullopt;
};

TEST(PaletteFile, EachKindGivesItsColoursInOrder) {
  const std::vector<Good> cases = {
      {"GIMP, with fields, comments, names and blank lines", "a.gpl",
       text("GIMP Palette\nName: Test\nColumns: 4\n#\n  0   0   0\tBlack\n\n255 128 7 Orange "
            "one\n# more\n1 2 3\n"),
       palette_of({{0, 0, 0}, {255, 128, 7}, {1, 2, 3}})},
      {"GIMP with CR LF ends and a byte-order mark, whatever the name", "colours.txt",
       text("\xEF\xBB\xBFGIMP Palette\r\nName: x\r\n10 20 30 A\r\n40 50 60\r\n"),
       palette_of({{10, 20, 30}, {40, 50, 60}})},
      {"JASC", "b.pal", text("JASC-PAL\n0100\n3\n0 0 0\n255 255 255\n9 8 7\n"),
       palette_of({{0, 0, 0}, {255, 255, 255}, {9, 8, 7}})},
      {"JASC with CR LF ends and a blank line at the end", "b.PAL",
       text("JASC-PAL\r\n0100\r\n2\r\n1 1 1\r\n2 2 2\r\n\r\n"), palette_of({{1, 1, 1}, {2, 2, 2}})},
      {"Photoshop, 768 bytes", "c.act", act_file(256, std::nullopt), test_palette(256)},
      {"Photoshop, 772 bytes: 16 colours, transparent 5", "c.ACT", act_file(16, 16, 5),
       test_palette(16), std::uint8_t{5}},
      {"Photoshop, 772 bytes, no transparent index", "c.act", act_file(200, 200),
       test_palette(200)},
      {"PNG of indices", "d.png", indexed_png(5), test_palette(5)},
      {"PNG of 256 indices", "d.png", indexed_png(256), test_palette(256)},
      {"GIF, global table", "e.gif", gif_file(4, true), test_palette(4)},
      {"GIF, the picture's own table after an extension", "e.gif", gif_file(16, false),
       test_palette(16)},
  };
  for (const Good& c : cases) {
    const auto parsed = parse_palette_file(c.bytes, c.path);
    // A failed parse has to end the test here, as the checks below reach into the result.
    ASSERT_TRUE(parsed) << c.what << ": " << parsed.error().message();
    EXPECT_EQ(parsed->palette, c.palette) << c.what;
    EXPECT_EQ(parsed->transparent, c.transparent) << c.what;
  }
}

// A file that must be refused, and the whole fault expected. All the fields are compared, so a row
// that leaves out line, offset or values asserts that the fault does not set them: text faults
// give a line, some binary ones a byte offset.
struct Bad {
  const char* what;
  const char* path;
  Bytes bytes;
  Cause cause;
  std::size_t line = PaletteFault::kNone;
  std::size_t offset = PaletteFault::kNone;
  std::array<std::uint64_t, 2> values{};
};

// The remainder keeps each component within 255, so that the number of colours is the only fault.
// Colour 256 repeats colour 0, and repeats still count towards the limit.
std::string many_gimp_colours(int n) {
  std::string s = "GIMP Palette\n";
  for (int i = 0; i < n; ++i) s += std::to_string(i % 256) + " 0 0\n";
  return s;
}

TEST(PaletteFile, MalformedFilesNameTheirFault) {
  Bytes damaged_png = indexed_png(5);
  // A byte of the PLTE chunk's colours.
  const auto plte = std::search(damaged_png.begin(), damaged_png.end(), "PLTE", "PLTE" + 4);
  ASSERT_NE(plte, damaged_png.end());
  // The four letters of the chunk's type come first, so byte 5 is the green of entry 0, turned
  // from 255 to 0. The checksum stays as it was and no longer matches.
  plte[5] ^= 0xFF;
  Bytes cut_gif = gif_file(16, true);
  // The signature and screen descriptor take 13 bytes and the table of 16 colours should take 48.
  // Only 20 of those remain, and the fault is expected at 13, where the table starts.
  cut_gif.resize(13 + 20);
  const std::vector<Bad> cases = {
      {"GIMP without its first line", "x.gpl", text("Name: x\n0 0 0\n"), Cause::gpl_bad_header, 1},
      {"GIMP component over 255", "x.gpl", text("GIMP Palette\nName: x\n1 2 3\n1 256 3\n"),
       Cause::bad_colour, 4},
      {"GIMP negative component", "x.gpl", text("GIMP Palette\n-1 2 3\n"), Cause::bad_colour, 2},
      {"GIMP two numbers", "x.gpl", text("GIMP Palette\n#\n1 2\n"), Cause::bad_colour, 3},
      {"GIMP words among the colours", "x.gpl", text("GIMP Palette\n1 2 3\nred: 1\n"),
       Cause::gpl_bad_line, 3},
      {"GIMP words in the head", "x.gpl", text("GIMP Palette\nhello\n1 2 3\n"), Cause::gpl_bad_line,
       2},
      {"GIMP of no colour", "x.gpl", text("GIMP Palette\nName: x\n# none\n"), Cause::no_colours},
      {"GIMP of 257 colours",
       "x.gpl",
       text(many_gimp_colours(257)),
       Cause::too_many_colours,
       PaletteFault::kNone,
       PaletteFault::kNone,
       {257, 0}},
      {"JASC without its first line", "y.pal", text("0100\n1\n0 0 0\n"), Cause::jasc_bad_header, 1},
      {"JASC of another version", "y.pal", text("JASC-PAL\n0200\n1\n0 0 0\n"),
       Cause::jasc_bad_version, 2},
      {"JASC without a count", "y.pal", text("JASC-PAL\n0100\n"), Cause::jasc_bad_count, 3},
      {"JASC count of zero", "y.pal", text("JASC-PAL\n0100\n0\n"), Cause::jasc_bad_count, 3},
      {"JASC count over 256",
       "y.pal",
       text("JASC-PAL\n0100\n300\n"),
       Cause::too_many_colours,
       3,
       PaletteFault::kNone,
       {300, 0}},
      {"JASC short of its count",
       "y.pal",
       text("JASC-PAL\n0100\n3\n0 0 0\n1 1 1\n"),
       Cause::jasc_count_mismatch,
       3,
       PaletteFault::kNone,
       {3, 2}},
      {"JASC beyond its count",
       "y.pal",
       text("JASC-PAL\n0100\n1\n0 0 0\n1 1 1\n"),
       Cause::jasc_count_mismatch,
       3,
       PaletteFault::kNone,
       {1, 2}},
      {"JASC with four numbers", "y.pal", text("JASC-PAL\n0100\n1\n0 0 0 0\n"), Cause::bad_colour,
       4},
      {"Photoshop of 700 bytes",
       "z.act",
       Bytes(700, 0),
       Cause::act_bad_size,
       PaletteFault::kNone,
       PaletteFault::kNone,
       {700, 0}},
      {"Photoshop count of zero", "z.act", act_file(0, 0), Cause::act_bad_count,
       PaletteFault::kNone, 768},
      {"Photoshop count over 256",
       "z.act",
       act_file(256, 257),
       Cause::act_bad_count,
       PaletteFault::kNone,
       768,
       {257, 0}},
      {"PNG without a palette", "p.png", rgb_png(), Cause::no_colour_table},
      {"PNG whose palette fails its checksum", "p.png", damaged_png, Cause::png_damaged},
      {"GIF cut inside its table", "g.gif", cut_gif, Cause::gif_cut_short, PaletteFault::kNone, 13},
      {"GIF cut inside its head", "g.gif", text("GIF89a\1\0"sv), Cause::gif_cut_short,
       PaletteFault::kNone, 8},
      {"GIF without any table", "g.gif", text("GIF89a\2\0\1\0\0\0\0;"sv), Cause::no_colour_table},
      {"no kind that is read", "w.bin", text("RIFF....PAL data"), Cause::unknown_kind},
      {"an empty file", "w", Bytes{}, Cause::unknown_kind},
  };
  for (const Bad& c : cases) {
    const auto parsed = parse_palette_file(c.bytes, c.path);
    ASSERT_FALSE(parsed) << c.what;
    const PaletteFault& f = parsed.error();
    EXPECT_EQ(f.cause, c.cause) << c.what << ": " << f.message();
    EXPECT_EQ(f.path, c.path) << c.what;
    EXPECT_EQ(f.line, c.line) << c.what << ": " << f.message();
    EXPECT_EQ(f.offset, c.offset) << c.what << ": " << f.message();
    EXPECT_EQ(f.values, c.values) << c.what << ": " << f.message();
  }
}

// Pins the exact wording for three forms of message: a line with a fixed text, a number without a
// line, and a line with two numbers.
TEST(PaletteFile, MessagesNameTheFileThePlaceAndTheFault) {
  const auto line = parse_palette_file(text("GIMP Palette\n1 2 3\n1 2 300 Red\n"), "game.gpl");
  ASSERT_FALSE(line);
  EXPECT_EQ(line.error().message(),
            "game.gpl, line 3: not three numbers from 0 to 255 (red, green, blue)");
  const auto many = parse_palette_file(text(many_gimp_colours(300)), "big.gpl");
  ASSERT_FALSE(many);
  EXPECT_EQ(many.error().message(), "big.gpl holds 300 colours: a palette holds at most 256");
  const auto count = parse_palette_file(text("JASC-PAL\n0100\n2\n0 0 0\n"), "game.pal");
  ASSERT_FALSE(count);
  EXPECT_EQ(count.error().message(), "game.pal, line 3: a count of 2 colours, and 1 follow");
}

TEST(PaletteFile, FilesThatCannotBeReadSaySo) {
  testing::ScratchDir dir;
  const auto missing = read_palette_file((dir / "none.gpl").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().cause, Cause::unreadable);
  // The system's own text for the error is looked up rather than spelt out, since its wording
  // depends on the C library.
  EXPECT_EQ(missing.error().message(),
            (dir / "none.gpl").string() + " cannot be read (" + std::strerror(ENOENT) + ")");
  // A folder exists but is no file, so it needs a cause of its own, apart from unreadable.
  const auto folder = read_palette_file(dir.path().string());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().cause, Cause::not_a_file);

  const Bytes good = text("JASC-PAL\n0100\n1\n5 6 7\n");
  ASSERT_TRUE(testing::write_file(dir / "p.pal", good));
  const auto read = read_palette_file((dir / "p.pal").string());
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(read->palette, palette_of({{5, 6, 7}}));
}

}  // namespace
}  // namespace zoetra::palette
