// How fast an animation plays. The file header's speed is the time from one
// frame to the next in milliseconds; speed 0 asks for no wait at all, which
// players show at a display's usual 60 frames a second.
#pragma once

#include <cstdint>

namespace zoetra::anim {

inline constexpr double kDefaultFrameRate = 60.0;

constexpr double frame_period_ms(std::uint16_t speed) {
  return speed == 0 ? 1000.0 / kDefaultFrameRate : static_cast<double>(speed);
}

constexpr double frame_rate(std::uint16_t speed) { return 1000.0 / frame_period_ms(speed); }

}  // namespace zoetra::anim
