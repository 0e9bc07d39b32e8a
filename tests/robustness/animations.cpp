/*
 * Builds, in memory, an animation whose pictures differ in chosen ways, and locates the frame and
 * chunk headers of such a file by following the counts and lengths stored in it.
 */
#include "animations.h"

#include <algorithm>
#include <memory>

#include "anim/format.h"
#include "anim/writer.h"
#include "common/bytes.h"
#include "tools/canvas_drawing.h"

namespace zoetra::robustness {

std::vector<std::uint8_t> busy_animation() {
  std::vector<FrameCanvas> pictures(5);
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    FrameCanvas& p = pictures[i];
    testing::draw_bands(p, 80);
    const int n = static_cast<int>(i);
    testing::draw_rect(p, 30 + 140 * n, 20 + 90 * n, 20, 20, 0x7C1F);
    // A patch of pixels that all differ: literal packets.
    for (int k = 0; k < 1024; ++k) {
      // The multiplier is odd, so the 1024 products differ in their low 16 bits, and adding n
      // changes the patch between the first three pictures.
      p.at(300 + k % 32, 200 + k / 32) =
          static_cast<HiColor>(static_cast<unsigned>(k) * 0x9E37u + static_cast<unsigned>(n));
    }
  }
  pictures[3] = pictures[2];  // nothing changes
  pictures[4] = pictures[3];
  pictures[4].pixels[kStreamLength - 1] ^= 0x8001;  // the last block only
  std::vector<const FrameCanvas*> order;
  for (const FrameCanvas& picture : pictures) order.push_back(&picture);
  return *anim::encode_animation(order, {.speed = 9});
}

std::vector<std::size_t> structure_offsets(const std::vector<std::uint8_t>& file) {
  std::vector<std::size_t> offsets;
  // The stored count is one less than the frames walked: 5 stored means 6.
  const std::size_t frames = std::size_t{load_u16(&file[6])} + 1;
  std::size_t at = anim::kFileHeaderSize;
  for (std::size_t f = 0; f < frames && at + anim::kFrameHeaderSize <= file.size(); ++f) {
    offsets.push_back(at);
    const std::size_t chunks = load_u16(&file[at + 6]);
    at += anim::kFrameHeaderSize;
    for (std::size_t c = 0; c < chunks && at + anim::kChunkHeaderSize <= file.size(); ++c) {
      offsets.push_back(at);
      // The stored length leaves out the chunk header, so both are added to reach the next chunk.
      at += anim::kChunkHeaderSize + load_u32(&file[at]);
    }
  }
  return offsets;
}

}  // namespace zoetra::robustness
