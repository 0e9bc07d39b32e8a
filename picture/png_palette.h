// The palette of a PNG file, as a fixed palette for pictures of 8 bits: the
// colours of its PLTE chunk, of a picture of indices or the suggested
// palette of a true-colour one, in their stored order.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/pixel.h"

namespace zoetra::picture {

struct PngPalette {
  enum class Status : std::uint8_t { ok, no_palette, damaged };
  Status status = Status::damaged;
  std::vector<Rgb> colours;
};

// Reads the chunks of the PNG file `bytes` up to its first image data.
PngPalette read_png_palette(std::span<const std::uint8_t> bytes);

}  // namespace zoetra::picture
