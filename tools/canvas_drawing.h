// Shapes drawn on a frame canvas, for the pictures that tests, fuzz seeds
// and checks of damaged files are made from.
#pragma once

#include <algorithm>

#include "common/canvas.h"

namespace zoetra::testing {

// A w x h rectangle of `colour` at (x, y), cut at the canvas edges.
inline void draw_rect(FrameCanvas& canvas, int x, int y, int w, int h, HiColor colour) {
  for (int row = std::max(y, 0); row < std::min(y + h, kCanvasHeight); ++row) {
    for (int column = std::max(x, 0); column < std::min(x + w, kCanvasWidth); ++column) {
      canvas.at(column, row) = colour;
    }
  }
}

// Horizontal bands `height` rows high, each a shade lighter than the one above:
// a picture of few colours, so a small key frame.
inline void draw_bands(FrameCanvas& canvas, int height) {
  for (int y = 0; y < kCanvasHeight; ++y) {
    for (auto& p : canvas.row(y)) p = static_cast<HiColor>((y / height) * 0x0C63);
  }
}

}  // namespace zoetra::testing
