// A palette for each frame of a clip, chosen from the frame's own colours,
// with the entries kept in their slots where a colour stays, so that a
// palette change holds only the entries that changed. A colour of the
// frame that the palette before holds keeps its index; the others take
// the slots of colours the frame no longer shows, each the slot whose
// colour was nearest (closest pairs first), or new slots when there are
// none. Entries no colour takes keep what they held.
#pragma once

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
  Palette laid_out(const Palette& chosen) const;

  Choice choice_;
  std::optional<Palette> previous_;
};

}  // namespace zoetra::palette
