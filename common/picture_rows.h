// A picture handed over row by row as 8-bit blue, green, red and alpha, for
// the drawing that scales or composes it: the readers give their rows in the
// order the file stores them, all top-down or all bottom-up, and the
// receiver draws each as it arrives, so that no reader holds the picture.
#pragma once

#include <cstdint>
#include <span>

#include "common/geometry.h"
#include "common/load_status.h"

namespace zoetra {

struct PictureShape {
  Size size;                 // the stored picture's
  bool bottom_up = false;    // the rows come bottom row first
  bool alpha = false;        // the alpha bytes mean something
  bool true_colour = false;  // a kind the error diffusion reaches (not grey, not a palette)
};

class RowReceiver {
 public:
  // Once the size and kind are known, before the first row; a failed status
  // ends the reading with it.
  virtual LoadStatus begin(const PictureShape& shape) = 0;
  // Row `y` of the picture (0: the top), width x 4 bytes that the receiver
  // may change.
  virtual void row(int y, std::span<std::uint8_t> bgra) = 0;

 protected:
  ~RowReceiver() = default;
};

}  // namespace zoetra
