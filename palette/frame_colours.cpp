#include "palette/frame_colours.h"

namespace zoetra::palette {

Palette with_six_bits(Palette palette) {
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
    if (!next) return next.error();
    shown_ = plan_.six_bits ? with_six_bits(*next) : *next;
  }
  mapper_.map(shown_, pixels, width, indices);
  return &shown_;
}

}  // namespace zoetra::palette
