// How pictures reach the canvas: reduced to 15 bits with or without the
// error diffusion, scaled to fit the canvas or placed as they are, and
// composed over a background colour or with their alpha ignored.
#pragma once

#include <cstdint>
#include <optional>

#include "common/pixel.h"

namespace zoetra::picture {

using zoetra::Rgb;

struct DrawOptions {
  bool dither = false;
  // Scaled to fit the canvas with its shape kept, centred between bars.
  bool fit = false;
  // Pictures with alpha are composed over it; it also fills the bars.
  std::optional<Rgb> background;
  friend bool operator==(const DrawOptions&, const DrawOptions&) = default;
};

// The largest side read as it is, and the largest read to be scaled.
inline constexpr int kMaxSide = 1024;
inline constexpr int kMaxFitSide = 16384;

constexpr bool size_accepted(int width, int height, bool fit) {
  const int most = fit ? kMaxFitSide : kMaxSide;
  return width >= 1 && height >= 1 && width <= most && height <= most;
}

}  // namespace zoetra::picture
