// The frame canvas and the pixel stream geometry.
//
// Every picture is drawn onto a fixed 640 x 480 canvas of HiColor pixels,
// row-major, row 0 at the top. Both encoders read a canvas as one pixel
// stream (position = row * 640 + column) cut into pixel blocks of 32,768
// positions; the tenth block holds only the last 12,288. Row ends play no
// part in the stream.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/pixel.h"

namespace zoetra {

inline constexpr int kCanvasWidth = 640;
inline constexpr int kCanvasHeight = 480;
inline constexpr int kLastColumn = kCanvasWidth - 1;
inline constexpr int kLastRow = kCanvasHeight - 1;

inline constexpr std::size_t kStreamLength = std::size_t{kCanvasWidth} * kCanvasHeight;  // 307,200
inline constexpr std::size_t kBlockLength = 0x8000;                                      // 32,768
inline constexpr std::size_t kBlockCount = (kStreamLength + kBlockLength - 1) / kBlockLength;
static_assert(kBlockCount == 10);
static_assert(kStreamLength - (kBlockCount - 1) * kBlockLength == 12'288);

// Number of stream positions in pixel block `block` (0..9).
constexpr std::size_t block_length(std::size_t block) {
  const std::size_t start = block * kBlockLength;
  return start + kBlockLength <= kStreamLength ? kBlockLength : kStreamLength - start;
}

// Where a picture of `width` x `height` lands on the canvas: centred (an odd
// pixel left over goes right and down), cut at the last column and row.
// Rows past `bottom` are not drawn; each row shows `visible` pixels from
// column `left`.
struct Placement {
  int left;
  int top;
  int bottom;
  int visible;
};

constexpr Placement centred_placement(int width, int height) {
  Placement p{};
  p.left = (kLastColumn + 1 - width) / 2;
  if (p.left < 0) p.left = 0;
  p.top = (kLastRow + 1 - height) / 2;
  if (p.top < 0) p.top = 0;
  const int right = p.left + width < kLastColumn ? p.left + width : kLastColumn;
  p.bottom = p.top + height < kLastRow ? p.top + height : kLastRow;
  p.visible = right - p.left + 1 < width ? right - p.left + 1 : width;
  return p;
}

// 614,400 bytes: allocate on the heap or in static storage, never on the stack.
struct FrameCanvas {
  std::array<HiColor, kStreamLength> pixels{};

  HiColor& at(int column, int row) {
    return pixels[static_cast<std::size_t>(row) * kCanvasWidth + static_cast<std::size_t>(column)];
  }
  HiColor at(int column, int row) const {
    return pixels[static_cast<std::size_t>(row) * kCanvasWidth + static_cast<std::size_t>(column)];
  }
  std::span<HiColor, kCanvasWidth> row(int y) {
    return std::span<HiColor, kCanvasWidth>(
        pixels.data() + static_cast<std::size_t>(y) * kCanvasWidth, kCanvasWidth);
  }
  std::span<const HiColor, kCanvasWidth> row(int y) const {
    return std::span<const HiColor, kCanvasWidth>(
        pixels.data() + static_cast<std::size_t>(y) * kCanvasWidth, kCanvasWidth);
  }
  void clear() { pixels.fill(0); }

  friend bool operator==(const FrameCanvas&, const FrameCanvas&) = default;
};

}  // namespace zoetra
