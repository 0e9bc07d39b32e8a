// The colours of 15-bit frames for a GIF's palettes. The colours of a frame
// are few and known up front (at most 32,768 for 15-bit pictures), so the
// work is done on their histogram and on tables indexed by them, never
// pixel by pixel: the palette is chosen from the histogram of all frames
// by the one quantiser (palette/quantiser.h), and each frame is then mapped
// through a table of the palette's nearest colour to each of its colours.
// Without dithering a pixel that keeps its colour keeps its index too, so
// a GIF can store just what changed, and the error of each pixel is the
// least the palette allows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/pixel.h"
#include "palette/palette.h"
#include "palette/quantiser.h"

namespace zoetra::share {

// How often each 15-bit colour shows (bit 15 shows nowhere). The counts are
// 64-bit: 65,535 frames of 640 x 480 hold 20 billion pixels.
class HiColorHistogram {
 public:
  HiColorHistogram();
  void add(std::span<const HiColor> pixels);
  void add(const HiColorHistogram& other);
  std::uint64_t count(std::size_t colour) const { return counts_[colour]; }
  std::size_t distinct() const;
  bool empty() const { return distinct() == 0; }
  // The colours that show, in 8-bit RGB, by increasing 15-bit value; counts
  // past 32 bits are scaled down together, each kept at 1 or more.
  std::vector<palette::ColourCount> colours() const;

 private:
  std::vector<std::uint64_t> counts_;
};

// The 8-bit RGB of every 15-bit colour, each component widened with its top
// bits repeated.
const std::array<Rgb, 1 << 15>& hicolor_rgb();

// The index of the nearest entry of `palette` to each 15-bit colour.
std::vector<std::uint8_t> hicolor_lookup(const palette::Palette& palette);

}  // namespace zoetra::share
