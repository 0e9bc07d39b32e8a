// The one moving scene of the project: a shaded ball on an orbit over a
// colour gradient, as blue-green-red pictures. The demo sequence, the
// benchmarks and the tests draw it in their own looks.
#pragma once

#include <cstdint>
#include <vector>

#include "common/geometry.h"

namespace zoetra::scene {

struct Look {
  Size picture{640, 480};
  double orbit_x = 220.0;  // how far the ball swings from the centre
  double orbit_y = 150.0;
  double radius = 48.0;
  // Green of the background: `green` plus up to `green_slope` from the top
  // left corner to the bottom right.
  int green = 96;
  int green_slope = 0;
};

// The bundled demo sequence.
inline constexpr Look kDemo{};
// The benchmark scene: a larger ball on a wider orbit over a gradient in
// all three components.
inline constexpr Look kBench{
    .orbit_x = 230.0, .orbit_y = 160.0, .radius = 56.0, .green = 64, .green_slope = 64};

// Picture `index` of a loop of `count` pictures; a triple for each pixel, top
// row first. With `noisy`, fresh noise in every picture, so that nearly every
// pixel changes from one picture to the next.
std::vector<std::uint8_t> draw(const Look& look, int index, int count, bool noisy = false);

}  // namespace zoetra::scene
