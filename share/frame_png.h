// A frame image as one PNG picture, the same bytes wherever it is written
// (zoetra-view's extract, the web page's saved frame).
#pragma once

#include "anim/frame_image.h"
#include "share/fault.h"
#include "share/png_writer.h"

namespace zoetra::share {

// Writes `picture` whole through `png`, which it begins and ends: with a
// palette when it has at most 256 colours (exact, and about a third of the
// size), else as 8-bit RGB.
Status write_frame_png(const anim::FrameImage& picture, PngWriter& png);

}  // namespace zoetra::share
