// GIF palettes: at most 256 colours for pictures that hold many more. The
// colours of a frame are few and known up front (at most 32,768 for 15-bit
// pictures, 256 for a picture of indices into a palette), so the work is
// done on their histogram and on tables indexed by them, never pixel by
// pixel: the palette is chosen from the histogram of all frames, and each
// frame is then mapped through a table of the palette's nearest colour to
// each of its colours. Without dithering a pixel that keeps its colour keeps
// its index too, so a GIF can store just what changed, and the error of each
// pixel is the least the palette allows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/pixel.h"

namespace zoetra::share {

// 0xRRGGBB.
using Rgb = std::uint32_t;

constexpr Rgb rgb_of(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return Rgb{red} << 16 | Rgb{green} << 8 | blue;
}

struct ColourCount {
  Rgb colour = 0;
  std::uint32_t count = 0;
};

struct Palette {
  std::array<Rgb, 256> colours{};
  std::size_t size = 0;
};

// How often each 15-bit colour shows (bit 15 shows nowhere).
class HiColorHistogram {
 public:
  HiColorHistogram();
  void add(std::span<const HiColor> pixels);
  void add(const HiColorHistogram& other);
  std::uint32_t count(std::size_t colour) const { return counts_[colour]; }
  std::size_t distinct() const;
  bool empty() const { return distinct() == 0; }
  // The colours that show, in 8-bit RGB, by increasing 15-bit value.
  std::vector<ColourCount> colours() const;

 private:
  std::vector<std::uint32_t> counts_;
};

// At most `most` colours for the histogram: all of them when there are no
// more, else libimagequant's choice at the given speed (1 best, 10 fastest),
// made on the calling thread alone. Without a palette, why.
struct ChosenPalette {
  std::optional<Palette> palette;
  std::string error;
};
ChosenPalette choose_palette(std::span<const ColourCount> colours, std::size_t most, int speed);

// The index of the nearest palette colour to each of `colours` (least
// squared distance in RGB, the first of equals).
std::vector<std::uint8_t> nearest_indices(const Palette& palette, std::span<const Rgb> colours);

// The 8-bit RGB of every 15-bit colour, each component widened with its top
// bits repeated.
const std::array<Rgb, 1 << 15>& hicolor_rgb();

}  // namespace zoetra::share
