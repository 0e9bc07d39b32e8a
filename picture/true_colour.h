// Pictures as the 8-bit members take them: 8-bit red, green, blue and
// alpha at a canvas size of the member's choosing, never through the
// 15-bit canvas. A picture is taken exactly as stored, at the canvas size
// (an FLC takes its first picture's), or with `fit` scaled into the canvas
// as the 15-bit canvas's --fit does: shape kept, centred between bars of
// the background colour, an enlargement by a whole factor repeating pixels
// and any other size through the area filter in linear light. The shape
// kept is the one the canvas shows on its screen: a canvas of 320 x 200 on
// a 4:3 screen has pixels 1.2 times as tall as they are wide, so that a
// picture of 640 x 480 fills it without bars.
#pragma once

#include <optional>
#include <vector>

#include "common/geometry.h"
#include "common/pixel.h"

namespace zoetra::picture {

// A frame of width x height pixels, row by row from the top.
struct TrueColourFrame {
  int width = 0;
  int height = 0;
  std::vector<Rgba> pixels;
  // With TrueColourOptions::words, the same pixels in 15 bits as the frame
  // canvas reduces them (the bars the background's), else empty.
  std::vector<HiColor> words;
};

struct TrueColourOptions {
  Size canvas{};  // the frame's
  // The shape of the screen the canvas fills; 0 x 0: the canvas's own
  // (square pixels).
  Size screen{};
  bool fit = false;
  // Pictures with alpha are composed over it; it also fills the bars
  // (black without it).
  std::optional<Rgb> background = std::nullopt;
  // Alpha kept in the pixels (for a transparent index) rather than set
  // opaque: a scaled pixel's alpha is the average of those it covers, and
  // its colour the average of theirs weighted by their alpha.
  bool keep_alpha = false;
  // The frame's 15-bit words too; with `dither` a true-colour picture's
  // through the error diffusion, others' and the bars' truncated.
  bool words = false;
  bool dither = false;
  friend bool operator==(const TrueColourOptions&, const TrueColourOptions&) = default;
};

}  // namespace zoetra::picture
