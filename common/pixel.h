// HiColor pixels: 15-bit colour in a 16-bit word, red in bits 10-14, green in
// bits 5-9, blue in bits 0-4. Bit 15 is 0 except in pixels copied unchanged
// from 16-bit true-colour Targa files; every comparison and store uses all 16
// bits. Stored little-endian in files.
#pragma once

#include <cstdint>

namespace zoetra {

using HiColor = std::uint16_t;

// A colour of 8-bit components, as pictures are read and shown.
struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A colour of 8-bit components with its alpha (255: opaque), as pictures
// reach the colour choice of the 8-bit members.
struct Rgba {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 255;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

// An 8-bit component keeps its top five bits.
constexpr HiColor hicolor_from_bgr(std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
  return static_cast<HiColor>((red >> 3) << 10 | (green >> 3) << 5 | (blue >> 3));
}

constexpr unsigned red_of(HiColor p) {
  return (p >> 10) & 0x1Fu;
}
constexpr unsigned green_of(HiColor p) {
  return (p >> 5) & 0x1Fu;
}
constexpr unsigned blue_of(HiColor p) {
  return p & 0x1Fu;
}

// A 5-bit component widened to 8 bits with its top bits repeated, so that 0
// stays 0 and 31 becomes 255.
constexpr std::uint8_t expand5(unsigned v) {
  return static_cast<std::uint8_t>((v << 3) | (v >> 2));
}

}  // namespace zoetra
