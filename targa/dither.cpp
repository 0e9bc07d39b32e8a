#include "targa/dither.h"

#include <cassert>
#include <cstddef>

namespace zoetra::targa {

namespace {

constexpr unsigned kRemainderMask = 0x07;  // the bits a 5-bit component loses

constexpr std::uint8_t limited(unsigned sum) {
  return static_cast<std::uint8_t>(sum > 255 ? 255 : sum);
}

// One component of a row of `count` pixels: `component` steps three bytes per
// pixel, `error` is that component's error row.
void diffuse(std::uint8_t* component, std::uint8_t* error, std::size_t count) {
  // Pixel 0 takes the quarter left by pixel 0 of the row before.
  unsigned value = limited(component[0] + error[0]);
  component[0] = static_cast<std::uint8_t>(value);
  unsigned remainder = value & kRemainderMask;
  unsigned half = remainder >> 1;
  std::uint8_t quarter = static_cast<std::uint8_t>(remainder >> 2);
  error[0] = quarter;
  error[1] = quarter;
  if (count == 1) return;

  std::size_t i = 1;
  for (; i + 1 < count; ++i) {
    value = limited(component[3 * i] + half + error[i]);
    component[3 * i] = static_cast<std::uint8_t>(value);
    remainder = value & kRemainderMask;
    half = remainder >> 1;
    quarter = static_cast<std::uint8_t>(remainder >> 2);
    error[i] = static_cast<std::uint8_t>(error[i] + quarter);
    error[i + 1] = quarter;
  }

  // The last pixel passes nothing to the right.
  value = limited(component[3 * i] + half + error[i]);
  component[3 * i] = static_cast<std::uint8_t>(value);
  error[i] = static_cast<std::uint8_t>(error[i] + ((value & kRemainderMask) >> 2));
}

}  // namespace

void Ditherer::adjust_row(std::span<std::uint8_t> bgr) {
  const std::size_t count = bgr.size() / 3;
  assert(count <= static_cast<std::size_t>(kMaxRow));
  if (count == 0) return;
  for (std::size_t c = 0; c < 3; ++c) diffuse(bgr.data() + c, error_[c].data(), count);
}

}  // namespace zoetra::targa
