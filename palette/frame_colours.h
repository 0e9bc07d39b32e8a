// The colours of an 8-bit member's frames, one frame after another: the
// palette each frame is shown with (one fixed for the clip, a palette
// file's or the clip's, or one chosen for each frame) and the index of
// each pixel in it. The converter and zoetra-view's export both take their
// frames' colours here, so that the same pictures give the same frames.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/pixel.h"
#include "common/result.h"
#include "palette/frame_palettes.h"
#include "palette/mapper.h"
#include "palette/nearest.h"
#include "palette/palette.h"
#include "palette/quantiser.h"

namespace zoetra::palette {

struct ColourPlan {
  std::optional<Palette> fixed = std::nullopt;  // for every frame; none: each frame its own
  Choice choice{};                              // a frame's own, and the transparent index
  bool dither = false;
  bool six_bits = false;  // the palette as an FLI shows it
};

// `palette` with six bits of each component kept, the top two repeated
// below them, as an FLI's 0 to 63 components are shown.
Palette with_six_bits(Palette palette);

class FrameColours {
 public:
  explicit FrameColours(const ColourPlan& plan);

  // The indices of the next frame (`width` pixels a row) into `indices`,
  // as many as `pixels`; returns the palette they index, as the member
  // shows it, valid until the next call.
  Result<const Palette*, PaletteFault> map(std::span<const Rgba> pixels, int width,
                                           std::span<std::uint8_t> indices);
  // The same for a frame of 15-bit words (bit 15 aside; each component
  // widened as v << 3 | v >> 2) with a fixed palette and no dither, without
  // drawing it: each word's nearest entry is looked for once, and a word
  // equal to the one at its place in `before` (the frame before, whose
  // indices `indices` still holds; empty for none) keeps its index.
  const Palette& map_words(std::span<const HiColor> words, std::span<const HiColor> before,
                           std::span<std::uint8_t> indices);
  // Whether map_words() gives what map() gives.
  bool maps_words() const { return plan_.fixed.has_value() && !plan_.dither; }

 private:
  ColourPlan plan_;
  FramePalettes per_frame_;
  FrameMapper mapper_;
  Palette shown_;
  std::optional<NearestColour> nearest_;    // in shown_, for map_words()
  std::vector<std::int16_t> word_indices_;  // each word's index once found, else -1
};

}  // namespace zoetra::palette
