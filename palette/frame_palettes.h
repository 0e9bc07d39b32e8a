// A palette for each frame of a clip, chosen from the frame's own colours,
// with the entries kept in their slots where a colour stays, so that a
// palette change holds only the entries that changed. A colour of the
// frame that the palette before holds keeps its index; the others take
// the slots of colours the frame no longer shows, each the slot whose
// colour was nearest (closest pairs first), or new slots when there are
// none. Entries no colour takes keep what they held.
//
// A frame keeps the palette before, unchanged, when that palette shows it
// with a squared error within 5 % of its own palette's (for a frame of at
// most 256 colours, exact: when the palette before holds them all): the
// quantiser's choice moves a little from frame to frame even where the
// picture does not, and every entry that moves changes the pixels that
// use it. On 100 frames of the bench scene this made the FLC 2.8 times
// smaller for 0.04 dB.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "common/pixel.h"
#include "common/result.h"
#include "palette/palette.h"
#include "palette/quantiser.h"

namespace zoetra::palette {

class FramePalettes {
 public:
  explicit FramePalettes(Choice choice);

  // The palette of the next frame of the clip.
  Result<Palette, PaletteFault> next(std::span<const Rgba> pixels);

 private:
  static constexpr std::uint64_t kKeptWithinPercent = 5;

  Palette laid_out(const Palette& chosen) const;
  std::uint64_t error_of(const Palette& palette, std::span<const Rgba> pixels) const;

  Choice choice_;
  std::optional<Palette> previous_;
};

}  // namespace zoetra::palette
