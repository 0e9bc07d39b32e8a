// Error diffusion for true-colour rows on their way to 5 bits per component.
//
// Each component is handled on its own. The low three bits (the remainder)
// that a pixel loses are passed on: half of it plus a quarter of it to the
// next pixel of the row, and the quarter of the first pixel's remainder to the
// first pixel of the next row converted. Sums are limited to 255. The error
// rows hold one quarter per column; only their column 0 carries from one row
// to the next, since every other entry is set by the pixel to its left before
// it is read.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "common/canvas.h"

namespace zoetra::targa {

class Ditherer {
 public:
  // Rows of at most this many pixels; the visible part of a row never exceeds
  // the canvas width.
  static constexpr int kMaxRow = kCanvasWidth;

  // Adjusts the blue-green-red triples of `bgr` (one row, left to right, at
  // most kMaxRow pixels) in place; rows must come in the order they are drawn.
  void adjust_row(std::span<std::uint8_t> bgr);

 private:
  // Blue, green and red error rows; a fresh Ditherer starts with no error.
  std::array<std::array<std::uint8_t, kMaxRow>, 3> error_{};
};

}  // namespace zoetra::targa
