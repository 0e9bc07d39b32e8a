/*
 * Counts how often each 15-bit colour shows and keeps tables with one entry for each such colour.
 * The add() calls fill the counts and colours() reads them out as the weighted list a palette is
 * chosen from; hicolor_lookup() then gives the way back, from colour to palette index. Both take
 * their RGB values from the one table of hicolor_rgb().
 */
#include "share/gif_palette.h"

#include <algorithm>
#include <limits>

#include "palette/nearest.h"

namespace zoetra::share {

namespace {

constexpr std::size_t kColours = 1 << 15;
constexpr HiColor kColourBits = 0x7FFF;

}  // namespace

const std::array<Rgb, 1 << 15>& hicolor_rgb() {
  // Built on the first call and kept for the rest of the run, so the reference handed out stays
  // valid.
  static const auto table = [] {
    std::array<Rgb, kColours> rgb{};
    for (std::size_t c = 0; c < kColours; ++c) {
      const auto p = static_cast<HiColor>(c);
      rgb[c] = {expand5(red_of(p)), expand5(green_of(p)), expand5(blue_of(p))};
    }
    return rgb;
  }();
  return table;
}

std::vector<std::uint8_t> hicolor_lookup(const palette::Palette& palette) {
  palette::NearestColour nearest(palette);
  const auto& rgb = hicolor_rgb();
  std::vector<std::uint8_t> lut(kColours);
  for (std::size_t c = 0; c < kColours; ++c) lut[c] = nearest(rgb[c]);
  return lut;
}

HiColorHistogram::HiColorHistogram() : counts_(kColours, 0) {}

void HiColorHistogram::add(std::span<const HiColor> pixels) {
  // Without the mask a pixel with bit 15 set would index past the 32,768 counts.
  for (const HiColor p : pixels) ++counts_[p & kColourBits];
}

void HiColorHistogram::add(const HiColorHistogram& other) {
  for (std::size_t c = 0; c < kColours; ++c) counts_[c] += other.counts_[c];
}

std::size_t HiColorHistogram::distinct() const {
  std::size_t distinct = 0;
  for (const std::uint64_t count : counts_) distinct += count != 0 ? 1 : 0;
  return distinct;
}

std::vector<palette::ColourCount> HiColorHistogram::colours() const {
  const auto& rgb = hicolor_rgb();
  constexpr std::uint64_t kLimit = std::numeric_limits<std::uint32_t>::max();
  const std::uint64_t most = *std::max_element(counts_.begin(), counts_.end());
  // The added 1 rounds the divisor up, so that even the largest count fits 32 bits: 10,000,000,000
  // / 4,294,967,295 is 2, the scale 3 and the count 3,333,333,333.
  const std::uint64_t scale = most > kLimit ? most / kLimit + 1 : 1;
  std::vector<palette::ColourCount> colours;
  // GifColours::choose() relies on this order when it numbers the entries of an exact palette.
  for (std::size_t c = 0; c < kColours; ++c) {
    if (counts_[c] == 0) continue;
    colours.push_back(
        {rgb[c], static_cast<std::uint32_t>(std::max<std::uint64_t>(counts_[c] / scale, 1))});
  }
  return colours;
}

}  // namespace zoetra::share
