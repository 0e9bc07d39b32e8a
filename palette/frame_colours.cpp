/*
 * Turns each frame into palette indices, with a palette either settled in the constructor or
 * chosen anew before the pixels are mapped. Both mapping paths read shown_, and callers get a
 * reference or pointer to it, not a copy. The word path keeps the indices it finds in a table that
 * is not reset, which holds only because a fixed palette leaves shown_ unchanged.
 */
#include "palette/frame_colours.h"

#include <algorithm>
#include <cstring>

namespace zoetra::palette {

Palette with_six_bits(Palette palette) {
  // The top two bits refill the low ones, so 255 stays 255 and 200 gives 50, then 200 | 3 = 203.
  const auto six = [](std::uint8_t v) {
    const auto top = static_cast<std::uint8_t>(v >> 2);
    return static_cast<std::uint8_t>(top << 2 | top >> 4);
  };
  for (Rgb& c : palette.colours) c = {six(c.red), six(c.green), six(c.blue)};
  return palette;
}

FrameColours::FrameColours(const ColourPlan& plan)
    : plan_(plan),
      per_frame_(plan.choice),
      mapper_({.dither = plan.dither, .transparent = plan.choice.transparent}) {
  if (plan_.fixed) shown_ = plan_.six_bits ? with_six_bits(*plan_.fixed) : *plan_.fixed;
}

Result<const Palette*, PaletteFault> FrameColours::map(std::span<const Rgba> pixels, int width,
                                                       std::span<std::uint8_t> indices) {
  if (!plan_.fixed) {
    Result<Palette, PaletteFault> next = per_frame_.next(pixels);
    // On failure shown_ and `indices` stay as they were.
    if (!next) return next.error();
    shown_ = plan_.six_bits ? with_six_bits(*next) : *next;
  }
  mapper_.map(shown_, pixels, width, indices);
  return &shown_;
}

const Palette& FrameColours::map_words(std::span<const HiColor> words,
                                       std::span<const HiColor> before,
                                       std::span<std::uint8_t> indices) {
  if (!nearest_) {
    nearest_.emplace(shown_, plan_.choice.transparent);
    word_indices_.assign(0x8000, -1);
  }
  const std::size_t n = std::min(words.size(), indices.size());
  const bool compared = before.size() == n;
  // Stretches of words as they were are passed over whole.
  constexpr std::size_t kStretch = 256;
  for (std::size_t at = 0; at < n; at += kStretch) {
    const std::size_t end = std::min(n, at + kStretch);
    if (compared &&
        std::memcmp(before.data() + at, words.data() + at, (end - at) * sizeof(HiColor)) == 0) {
      continue;
    }
    for (std::size_t i = at; i < end; ++i) {
      const HiColor w = words[i];
      if (compared && before[i] == w) continue;
      // Words that differ only in bit 15 share an entry; the signed 16-bit type holds -1 beside 0
      // to 255.
      std::int16_t& index = word_indices_[w & 0x7FFF];
      if (index < 0) {
        index = nearest_->index_of(expand5(red_of(w)), expand5(green_of(w)), expand5(blue_of(w)));
      }
      indices[i] = static_cast<std::uint8_t>(index);
    }
  }
  return shown_;
}

}  // namespace zoetra::palette
