/*
 * Builds uncompressed Targa images in memory as byte vectors. One helper lays down the 18-byte
 * header of a true-colour picture; the colour-mapped path then patches the bytes that differ and
 * adds the palette. The two head functions return what precedes the pixels, and their encoders
 * append the pixels to it, so a streamed file and an encoded one begin with the same bytes.
 * Nothing is kept between calls.
 */
#include "targa/targa_writer.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>

namespace zoetra::targa {

namespace {

constexpr std::uint8_t kColourMappedRaw = 1;
constexpr std::uint8_t kTrueColourRaw = 2;
constexpr std::size_t kMapEntries = 256;
constexpr std::uint8_t kTopDown = 0x20;  // image descriptor bit 5
constexpr std::size_t kHeaderSize = 18;

// Returns the header followed by pixel_bytes zeroes for the caller to overwrite. Sides are stored
// low byte first: a width of 640 (0x0280) becomes 80 02, so each side must fit 16 bits.
std::vector<std::uint8_t> header(int width, int height, std::uint8_t depth,
                                 std::size_t pixel_bytes) {
  // clang-format off
  const std::array<std::uint8_t, 18> head = {
      0, 0, kTrueColourRaw, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      static_cast<std::uint8_t>(width & 0xFF), static_cast<std::uint8_t>(width >> 8),
      static_cast<std::uint8_t>(height & 0xFF), static_cast<std::uint8_t>(height >> 8),
      depth, kTopDown};
  // clang-format on
  std::vector<std::uint8_t> out(head.size() + pixel_bytes);
  std::copy(head.begin(), head.end(), out.begin());
  return out;
}

}  // namespace

std::vector<std::uint8_t> encode_targa_bgr24(int width, int height,
                                             std::span<const std::uint8_t> bgr) {
  // Both sides are widened before multiplying, so the product is formed in size_t and not in int.
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
  assert(bgr.size() == bytes);
  auto out = header(width, height, 24, bytes);
  // The room behind the header was sized from the sides, so bgr must hold exactly that many bytes.
  std::copy(bgr.begin(), bgr.end(), out.begin() + kHeaderSize);
  return out;
}

std::vector<std::uint8_t> targa_head_hicolor(int width, int height) {
  return header(width, height, 16, 0);
}

std::vector<std::uint8_t> encode_targa_hicolor(int width, int height,
                                               std::span<const HiColor> pixels) {
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  assert(pixels.size() == count);
  auto out = targa_head_hicolor(width, height);
  out.reserve(kHeaderSize + count * 2);
  for (const HiColor p : pixels) {
    // Low byte first whatever the machine's own order: 0x7C1F goes out as 1F 7C.
    out.push_back(static_cast<std::uint8_t>(p & 0xFF));
    out.push_back(static_cast<std::uint8_t>(p >> 8));
  }
  return out;
}

std::vector<std::uint8_t> targa_head_colour_mapped(int width, int height,
                                                   std::span<const std::uint8_t> palette_rgb) {
  assert(palette_rgb.size() == kMapEntries * 3);
  auto out = header(width, height, 8, kMapEntries * 3);
  out[1] = 1;  // a colour map follows the header
  out[2] = kColourMappedRaw;
  // 256 does not fit one byte: the low byte is 0 and the high byte is 1.
  out[5] = kMapEntries & 0xFF;  // entries 0..255 (first entry index 0 at bytes 3-4)
  out[6] = kMapEntries >> 8;
  out[7] = 24;  // bits per map entry
  std::size_t at = kHeaderSize;
  for (std::size_t i = 0; i < kMapEntries; ++i) {
    // Red and blue trade places because the map is stored blue first: for entry 1, palette_rgb[3]
    // lands in out[23].
    out[at++] = palette_rgb[3 * i + 2];
    out[at++] = palette_rgb[3 * i + 1];
    out[at++] = palette_rgb[3 * i];
  }
  return out;
}

std::vector<std::uint8_t> encode_targa_colour_mapped(int width, int height,
                                                     std::span<const std::uint8_t> palette_rgb,
                                                     std::span<const std::uint8_t> indices) {
  assert(indices.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  auto out = targa_head_colour_mapped(width, height, palette_rgb);
  out.insert(out.end(), indices.begin(), indices.end());
  return out;
}

}  // namespace zoetra::targa
