#include "animations.h"

#include <algorithm>
#include <memory>

#include "anim/format.h"
#include "anim/writer.h"
#include "common/bytes.h"

namespace zoetra::robustness {

namespace {

void draw_square(FrameCanvas& canvas, int left, int top, int side, HiColor colour) {
  for (int y = top; y < std::min(top + side, kCanvasHeight); ++y) {
    for (int x = left; x < std::min(left + side, kCanvasWidth); ++x) canvas.at(x, y) = colour;
  }
}

}  // namespace

std::vector<std::uint8_t> busy_animation() {
  std::vector<FrameCanvas> pictures(5);
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    FrameCanvas& p = pictures[i];
    for (int y = 0; y < kCanvasHeight; ++y) {
      for (auto& pixel : p.row(y)) pixel = static_cast<HiColor>((y / 80) * 0x0C63);
    }
    const int n = static_cast<int>(i);
    draw_square(p, 30 + 140 * n, 20 + 90 * n, 20, 0x7C1F);
    // A patch of pixels that all differ: literal packets.
    for (int k = 0; k < 1024; ++k) {
      p.at(300 + k % 32, 200 + k / 32) =
          static_cast<HiColor>(k * 0x9E37u + static_cast<unsigned>(n));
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
  const std::size_t frames = std::size_t{load_u16(&file[6])} + 1;
  std::size_t at = anim::kFileHeaderSize;
  for (std::size_t f = 0; f < frames && at + anim::kFrameHeaderSize <= file.size(); ++f) {
    offsets.push_back(at);
    const std::size_t chunks = load_u16(&file[at + 6]);
    at += anim::kFrameHeaderSize;
    for (std::size_t c = 0; c < chunks && at + anim::kChunkHeaderSize <= file.size(); ++c) {
      offsets.push_back(at);
      at += anim::kChunkHeaderSize + load_u32(&file[at]);
    }
  }
  return offsets;
}

}  // namespace zoetra::robustness
