// Writing uncompressed true-colour Targa files (image type 2, top-down rows),
// for the demo frames, for exporting animation frames and for test fixtures.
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

}  // namespace zoetra::targa
