/*
 * Computes a picture from its arguments alone: places the ball's centre, then gives each pixel,
 * row by row, the ball's or the background's colour, adds noise if asked, and clamps. The noise
 * state is seeded from the index within each call, so pictures can be drawn in any order.
 */
#include "tools/scene.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace zoetra::scene {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kNoiseAmplitude = 12;  // +-12 per component survives the cut to 5 bits

// xorshift32: the same noise on every run and machine.
std::uint32_t next_random(std::uint32_t& state) {
  // A zero state would stay zero, so the seed must not be zero.
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

std::uint8_t clamp_component(int value) {
  return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

}  // namespace

std::vector<std::uint8_t> draw(const Look& look, int index, int count, bool noisy) {
  const int w = look.picture.width;
  const int h = look.picture.height;
  std::vector<std::uint8_t> bgr(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
  const double t = static_cast<double>(index) / std::max(count, 1);
  const double cx = w / 2.0 + look.orbit_x * std::cos(2 * kPi * t);
  // Twice the horizontal frequency makes the path a figure of eight; index == count would repeat
  // picture 0, closing the loop.
  const double cy = h / 2.0 + look.orbit_y * std::sin(4 * kPi * t);
  const double radius = look.radius;
  std::uint32_t state = 0x9E3779B9u ^ static_cast<std::uint32_t>(index + 1) * 0x85EBCA6Bu;
  std::size_t at = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double dx = x - cx;
      const double dy = y - cy;
      int b;
      int g;
      int r;
      if (dx * dx + dy * dy <= radius * radius) {
        // Shaded so the ball is not one flat colour.
        const double shade = 1.0 - (dx + dy + 2 * radius) / (4 * radius) * 0.6;
        // At the centre shade is 0.7, so red is 178; it darkens towards the bottom right.
        b = static_cast<int>(40 * shade);
        g = static_cast<int>(200 * shade);
        r = static_cast<int>(255 * shade);
      } else {
        // The max avoids dividing by zero in a picture one pixel high.
        b = 255 * y / std::max(h - 1, 1);
        g = look.green + look.green_slope * (x + y) / std::max(w + h - 2, 1);
        r = 255 * x / std::max(w - 1, 1);
      }
      if (noisy) {
        const std::uint32_t n = next_random(state);
        constexpr int kSpan = 2 * kNoiseAmplitude + 1;
        b += static_cast<int>(n % kSpan) - kNoiseAmplitude;
        g += static_cast<int>((n >> 8) % kSpan) - kNoiseAmplitude;
        r += static_cast<int>((n >> 16) % kSpan) - kNoiseAmplitude;
      }
      // Unclamped, a noisy -5 would wrap to 251.
      bgr[at++] = clamp_component(b);
      bgr[at++] = clamp_component(g);
      bgr[at++] = clamp_component(r);
    }
  }
  return bgr;
}

}  // namespace zoetra::scene
