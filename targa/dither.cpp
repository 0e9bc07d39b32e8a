/*
 * Adds the diffused carries to a row in place, keeping all eight bits of each component.
 */
#include "targa/dither.h"

namespace zoetra::targa {

void Ditherer::adjust_row(std::span<std::uint8_t> bgr) {
  const std::size_t count = bgr.size() / 3;
  Triple carry = {next_row_[0], next_row_[1], next_row_[2]};
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t* p = bgr.data() + 3 * i;
    const Triple adjusted = adjust(p, carry);
    if (i == 0) keep_first(adjusted);
    // adjust stops sums at 255, so the cast loses nothing.
    for (std::size_t c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(adjusted[c]);
  }
}

}  // namespace zoetra::targa
