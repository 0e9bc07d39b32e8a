// How fast an animation plays. A file header's speed counts units of time
// from one frame to the next: milliseconds in our own files and FLC files,
// 1/70 s in FLI files. Speed 0 asks for no wait at all, which players show
// at a display's usual 60 frames a second.
#pragma once

#include <cstdint>

namespace zoetra::anim {

inline constexpr double kDefaultFrameRate = 60.0;

struct Speed {
  constexpr Speed(std::uint32_t units = 0, std::uint32_t per_second = 1000)
      : count(units), units_per_second(per_second) {}

  std::uint32_t count;
  std::uint32_t units_per_second;

  friend bool operator==(const Speed&, const Speed&) = default;
};

constexpr double frame_period_ms(Speed speed) {
  return speed.count == 0 ? 1000.0 / kDefaultFrameRate
                          : 1000.0 * speed.count / speed.units_per_second;
}

constexpr double frame_rate(Speed speed) {
  return 1000.0 / frame_period_ms(speed);
}

}  // namespace zoetra::anim
