// HiColor pixels: 15-bit colour in a 16-bit word, red in bits 10-14, green in
// bits 5-9, blue in bits 0-4. Bit 15 is 0 except in pixels copied unchanged
// from 16-bit true-colour Targa files; every comparison and store uses all 16
// bits. Stored little-endian in files.
#pragma once

#include <cstdint>

namespace zoetra {

using HiColor = std::uint16_t;

// An 8-bit component keeps its top five bits.
constexpr HiColor hicolor_from_bgr(std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
  return static_cast<HiColor>((red >> 3) << 10 | (green >> 3) << 5 | (blue >> 3));
}

constexpr unsigned red_of(HiColor p) { return (p >> 10) & 0x1Fu; }
constexpr unsigned green_of(HiColor p) { return (p >> 5) & 0x1Fu; }
constexpr unsigned blue_of(HiColor p) { return p & 0x1Fu; }

}  // namespace zoetra
