// Pictures of 8-bit components to indices into a palette, a frame at a
// time. Without dithering every pixel takes the palette's nearest entry
// (nearest.h). With it the error of each pixel is diffused onto the pixels
// to its right and below (7, 3, 5 and 1 sixteenths, rows left to right),
// and the choice is stable: a pixel whose source is the same as in the
// frame before keeps its index while that entry keeps its colour, and
// passes on only its own error (source less the entry), so that still
// areas cost nothing in the deltas and a change does not ripple through
// them. With a transparent index, clear pixels take it, and no other pixel
// does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/pixel.h"
#include "palette/nearest.h"
#include "palette/palette.h"

namespace zoetra::palette {

struct MapOptions {
  bool dither = false;
  std::optional<std::uint8_t> transparent = std::nullopt;
};

class FrameMapper {
 public:
  explicit FrameMapper(MapOptions options);

  // The indices of the frame of `width` pixels a row in `pixels`, into
  // `indices` (as many). The frames of a clip go through one mapper, in
  // order; a frame of another size starts afresh.
  void map(const Palette& palette, std::span<const Rgba> pixels, int width,
           std::span<std::uint8_t> indices);

 private:
  NearestColour& nearest_for(const Palette& palette);
  void dither(const Palette& palette, std::span<const Rgba> pixels, std::size_t width,
              std::span<std::uint8_t> indices);

  MapOptions options_;
  std::optional<NearestColour> nearest_;
  Palette nearest_palette_;  // the palette nearest_ looks in
  // The frame before, for stable dithering.
  std::vector<Rgba> previous_pixels_;
  std::vector<std::uint8_t> previous_indices_;
  Palette previous_palette_;
  std::size_t previous_width_ = 0;
  std::vector<std::array<int, 3>> errors_;  // two rows of sixteenths, each with a pixel either side
};

}  // namespace zoetra::palette
