// Animation files made in memory by the writer, for damaging.
#pragma once

#include <cstdint>
#include <vector>

#include "common/canvas.h"

namespace zoetra::robustness {

// Four pictures with runs, literal packets, short and long skips, a change
// in the last block only, and a picture repeated: about 15 KB.
std::vector<std::uint8_t> busy_animation();

// Where each frame header and chunk header of a valid file stands.
std::vector<std::size_t> structure_offsets(const std::vector<std::uint8_t>& file);

}  // namespace zoetra::robustness
