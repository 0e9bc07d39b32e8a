// The reader's tests: Targa files built in memory, decoded onto a canvas
// whose untouched pixels show.
#pragma once

#include <memory>

#include "common/canvas.h"
#include "common/load_status.h"
#include "targa/targa.h"
#include "tools/targa_file.h"

namespace zoetra::targa::testing {

using zoetra::testing::add_raw;
using zoetra::testing::add_run;
using zoetra::testing::kRightToLeft;
using zoetra::testing::kTopDown;
using zoetra::testing::put16;
using zoetra::testing::run_length_code;
using zoetra::testing::TargaFile;

// Fills every canvas pixel, so that untouched pixels can be told apart.
inline constexpr HiColor kSentinel = 0x5A5A;

inline std::unique_ptr<FrameCanvas> sentinel_canvas() {
  auto canvas = std::make_unique<FrameCanvas>();
  canvas->pixels.fill(kSentinel);
  return canvas;
}

// Decodes `tga` onto `canvas`; the load status the converter prints for it.
inline LoadStatus decode(const TargaFile& tga, FrameCanvas& canvas, bool dither = false) {
  const auto file = tga.bytes();
  return decode_targa(file, dither, canvas).status();
}

}  // namespace zoetra::targa::testing
