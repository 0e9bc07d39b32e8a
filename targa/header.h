// The Targa file's header and colour map, and the kinds of picture they
// describe: what every reader of the module's pixel data starts from.
//
// File layout (all numbers little-endian):
//   18-byte header
//     0  ID length            image-ID bytes after the header, skipped
//     1  colour-map type      non-zero: a colour map follows the ID
//     2  image type           0..11, row of the format table
//     3  first map index      ignored: map entry k is palette entry k
//     5  colour-map length    signed 16-bit entry count
//     7  map entry size       bits; bytes = bits / 8
//     8  x, y origin          ignored
//    12  width, height        signed 16-bit, 1..1024 each
//    16  pixel depth          bits; 15 reads as 16; bytes = bits / 8
//    17  descriptor           0x20: first stored row is the top row,
//                             0x10: rows are stored right to left
//   image ID, colour map, then the pixel rows, raw or run-length coded:
//   a packet byte with bit 7 set repeats the one pixel after it
//   (byte & 0x7F) + 1 times; otherwise byte + 1 pixels follow. Packets run on
//   across row ends.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/pixel.h"
#include "targa/byte_cursor.h"
#include "targa/refusal.h"

namespace zoetra::targa {

inline constexpr std::size_t kHeaderBytes = 18;
inline constexpr int kMaxSide = 1024;
inline constexpr int kMaxPixelBytes = 4;
inline constexpr int kImageTypeCount = 12;
inline constexpr int kPaletteEntries = 256;
inline constexpr std::uint8_t kRightToLeft = 0x10;
inline constexpr std::uint8_t kTopDown = 0x20;

// One supported combination of image type and bytes per pixel.
enum class Format : std::uint8_t {
  unsupported,
  index8,
  index16,
  true16,
  true24,
  true32,
  grey8,
  rle_index8,
  rle_index16,
  rle_true16,
  rle_true24,
  rle_true32,
  rle_grey8,
};

// Rows: image types 0..11; columns: 1..4 bytes per pixel.
inline constexpr std::array<std::array<Format, kMaxPixelBytes>, kImageTypeCount> kFormatTable = [] {
  using F = Format;
  std::array<std::array<Format, kMaxPixelBytes>, kImageTypeCount> table{};
  table[1] = {F::index8, F::index16, F::unsupported, F::unsupported};
  table[2] = {F::unsupported, F::true16, F::true24, F::true32};
  table[3] = {F::grey8, F::unsupported, F::unsupported, F::unsupported};
  table[9] = {F::rle_index8, F::rle_index16, F::unsupported, F::unsupported};
  table[10] = {F::unsupported, F::rle_true16, F::rle_true24, F::rle_true32};
  table[11] = {F::rle_grey8, F::unsupported, F::unsupported, F::unsupported};
  return table;
}();

// How a stored pixel becomes a HiColor pixel.
enum class PixelKind : std::uint8_t {
  palette,  // the low byte picks a palette entry (grey pictures: the grey ramp)
  word,     // a 16-bit word copied unchanged, bit 15 included
  bgr,      // blue, green, red bytes (and alpha, ignored)
};

constexpr bool is_colour_mapped(Format f) {
  return f == Format::index8 || f == Format::index16 || f == Format::rle_index8 ||
         f == Format::rle_index16;
}

constexpr bool is_run_length(Format f) {
  return f > Format::grey8;
}

constexpr PixelKind kind_of(Format f) {
  switch (f) {
    case Format::true16:
    case Format::rle_true16:
      return PixelKind::word;
    case Format::true24:
    case Format::true32:
    case Format::rle_true24:
    case Format::rle_true32:
      return PixelKind::bgr;
    default:
      return PixelKind::palette;
  }
}

using Palette = std::array<HiColor, kPaletteEntries>;

// Entry i holds grey level i / 8 in all three components.
inline constexpr Palette kGreyRamp = [] {
  Palette ramp{};
  for (int i = 0; i < kPaletteEntries; ++i) {
    const auto g = static_cast<std::uint8_t>(i);
    ramp[static_cast<std::size_t>(i)] = hicolor_from_bgr(g, g, g);
  }
  return ramp;
}();

struct Header {
  std::uint8_t id_length;
  std::uint8_t colour_map_type;
  std::uint8_t image_type;
  std::int16_t colour_map_length;
  std::uint8_t entry_bits;
  std::int16_t width;
  std::int16_t height;
  std::uint8_t depth;
  std::uint8_t descriptor;
};

Header parse_header(std::span<const std::uint8_t, kHeaderBytes> h);
int bytes_per_pixel_of(const Header& h);
Format format_of(const Header& h);

// What the header, image ID and colour map give, with `in` left at the
// first byte of pixel data.
struct Prepared {
  Header header;
  Format format;
  int bytes_per_pixel;
  Palette palette;
};

// Reads the header, image ID and colour map into `p`, refusing a picture
// wider or taller than `max_side`; `in` is left at the pixel data.
Outcome prepare(ByteCursor& in, Prepared& p, int max_side = kMaxSide);

// Colour-map entries at 8 bits a component, for rows that are scaled or
// composed rather than reduced at once.
using WidePalette = std::array<std::array<std::uint8_t, 4>, kPaletteEntries>;

constexpr std::uint8_t widen5(unsigned v) {
  return static_cast<std::uint8_t>(v << 3 | v >> 2);
}

// The colour map `map` of a picture prepared as `p` at 8 bits a component;
// the grey ramp for a picture that is not colour-mapped.
WidePalette wide_palette(const Prepared& p, std::span<const std::uint8_t> map);

}  // namespace zoetra::targa
