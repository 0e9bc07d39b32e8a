// An area resize in linear light computed apart from the product's filter,
// for the tests to hold its pictures against: each output pixel integrates
// the picture over its footprint in both directions at once, in double
// precision, with the sRGB curve evaluated as a formula. The product keeps
// light at 16 bits between the two curves, so a pixel whose exact value
// lies near the midpoint of two stored values may take either: allowed()
// says which stored values a pixel may hold.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zoetra::testing {

// 8-bit RGB, row after row.
struct RgbPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

// Stored values, unrounded: three a pixel.
struct ExactPicture {
  int width = 0;
  int height = 0;
  std::vector<double> values;
};

inline double linear_of(std::uint8_t stored) {
  const double s = stored / 255.0;
  return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

inline double stored_of(double light) {
  const double s = light <= 0.0031308 ? light * 12.92 : 1.055 * std::pow(light, 1 / 2.4) - 0.055;
  return s * 255.0;
}

inline ExactPicture area_resize(const RgbPicture& from, int width, int height) {
  ExactPicture out{width, height,
                   std::vector<double>(std::size_t(width) * std::size_t(height) * 3)};
  const double sx = double(from.width) / width;
  const double sy = double(from.height) / height;
  for (int j = 0; j < height; ++j) {
    const double y0 = j * sy;
    const double y1 = (j + 1) * sy;
    for (int i = 0; i < width; ++i) {
      const double x0 = i * sx;
      const double x1 = (i + 1) * sx;
      double sum[3] = {0, 0, 0};
      for (int y = int(std::floor(y0)); y < std::min(from.height, int(std::ceil(y1))); ++y) {
        const double wy = std::min(y1, y + 1.0) - std::max(y0, double(y));
        for (int x = int(std::floor(x0)); x < std::min(from.width, int(std::ceil(x1))); ++x) {
          const double w = wy * (std::min(x1, x + 1.0) - std::max(x0, double(x)));
          const std::uint8_t* p =
              &from.rgb[(std::size_t(y) * std::size_t(from.width) + std::size_t(x)) * 3];
          for (int c = 0; c < 3; ++c) sum[c] += w * linear_of(p[c]);
        }
      }
      for (int c = 0; c < 3; ++c) {
        out.values[(std::size_t(j) * std::size_t(width) + std::size_t(i)) * 3 + std::size_t(c)] =
            stored_of(sum[c] / (sx * sy));
      }
    }
  }
  return out;
}

// Whether `stored` may stand for the exact value `exact`: its rounding, or
// the other side of a midpoint that the product's 16-bit light cannot tell
// apart (a twentieth of a stored step covers it with room to spare).
inline bool allowed(double exact, int stored) {
  return std::abs(stored - exact) <= 0.55;
}

}  // namespace zoetra::testing
