// Pictures and independent reckonings shared by the colour layer's tests.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "common/pixel.h"
#include "palette/palette.h"

namespace zoetra::palette::testing {

inline int distance(Rgb a, Rgb b) {
  const int dr = a.red - b.red;
  const int dg = a.green - b.green;
  const int db = a.blue - b.blue;
  return dr * dr + dg * dg + db * db;
}

// The nearest entry by looking at every one, the first of equals.
inline std::uint8_t brute_nearest(const Palette& palette, Rgb colour,
                                  std::optional<std::uint8_t> excluded = std::nullopt) {
  int best = std::numeric_limits<int>::max();
  std::uint8_t index = 0;
  for (std::size_t i = 0; i < palette.size; ++i) {
    if (excluded && i == *excluded) continue;
    const int d = distance(palette.colours[i], colour);
    if (d < best) {
      best = d;
      index = static_cast<std::uint8_t>(i);
    }
  }
  return index;
}

inline Rgb random_rgb(std::mt19937& random) {
  const auto v = static_cast<std::uint32_t>(random());
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v >> 16)};
}

inline Rgba opaque(Rgb c) {
  return {c.red, c.green, c.blue, 255};
}

// The three-component scene of the benchmarks as pixels.
std::vector<Rgba> scene_pixels(int index, int count, bool noisy = false);

}  // namespace zoetra::palette::testing
