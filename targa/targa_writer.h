// Writing uncompressed Targa files (top-down rows): true-colour (image type
// 2) for the demo frames, exported frames and test fixtures; colour-mapped
// (image type 1) for frames that are palette indices.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/pixel.h"

namespace zoetra::targa {

// 24-bit: `bgr` holds width * height blue-green-red triples, top row first.
std::vector<std::uint8_t> encode_targa_bgr24(int width, int height,
                                             std::span<const std::uint8_t> bgr);

// 16-bit: HiColor words stored unchanged, so the file reads back exactly.
std::vector<std::uint8_t> encode_targa_hicolor(int width, int height,
                                               std::span<const HiColor> pixels);

// 8-bit colour-mapped: `indices` holds width * height entries of the
// 256-colour `palette_rgb` (red-green-blue triples), stored as a 24-bit map.
std::vector<std::uint8_t> encode_targa_colour_mapped(int width, int height,
                                                     std::span<const std::uint8_t> palette_rgb,
                                                     std::span<const std::uint8_t> indices);

// What comes before the pixels in the files above, for a writer that
// streams the pixels after it (the indices as they are; the words as
// little-endian pairs).
std::vector<std::uint8_t> targa_head_hicolor(int width, int height);
std::vector<std::uint8_t> targa_head_colour_mapped(int width, int height,
                                                   std::span<const std::uint8_t> palette_rgb);

}  // namespace zoetra::targa
