// One picture file read and drawn onto a canvas, as the run's loops do it:
// a raw or run-length Targa picture, a PNG picture, and any picture scaled
// or composed are drawn piece by piece as they are read, so that the bytes
// are still in the processor's cache when drawn and the buffer stays small;
// any other is read whole first.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "common/canvas.h"
#include "common/load_status.h"
#include "driver/machine.h"
#include "driver/read_buffer.h"
#include "picture/draw_options.h"
#include "picture/picture.h"

namespace zoetra::driver {

// Pictures are read in pieces of this size, which stay in the cache.
inline constexpr std::size_t kPiece = std::size_t{192} << 10;

// Hands out the canvas to draw on once it may be drawn on, prepared for the
// picture whose first bytes are `head`; null when the run ends first.
using CanvasReady = std::function<FrameCanvas*(std::span<const std::uint8_t> head)>;

// Reads the picture in `file` and draws it onto the canvas `ready` gives;
// `buffer` is reused from picture to picture. cannot_open for no file;
// empty when `ready` gave no canvas.
std::optional<picture::Drawn> draw_picture_file(std::unique_ptr<PictureFile> file,
                                                ReadBuffer& buffer,
                                                const picture::DrawOptions& options,
                                                const CanvasReady& ready);

}  // namespace zoetra::driver
