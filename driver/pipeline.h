// The frame sequence written by several threads at once. Decoding threads
// each take the next picture of the sequence, read it, draw it whole onto a
// canvas of a ring and encode its frame against the picture before; the
// calling thread writes the frames to the file in sequence order and prints
// their progress lines. The file, the console output and every early end are
// those of the plain loop that handles one frame after the other.
//
// The plain loop draws each picture onto the canvas that holds the picture
// of two frames before, and a picture smaller than the canvas leaves some of
// that older picture in place; so before such a picture is drawn, its canvas
// of the ring receives a copy of the canvas of picture i - 2.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "anim/frame_sequence.h"
#include "anim/writer.h"
#include "common/canvas.h"
#include "common/load_status.h"
#include "driver/console.h"
#include "driver/error.h"
#include "driver/machine.h"
#include "picture/draw_options.h"
#include "picture/picture.h"

namespace zoetra::driver {

// Decoding threads worth starting, at most max_decoders: one fewer than the
// `free` processors (Machine::free_processors); 0 when that leaves one or
// none, where the plain loop does better. Each holds a
// canvas, a read buffer and the chunks of a frame, about 0.9 MB: four fit in
// the memory the converter allows itself, three where the run dithers, whose
// frames take far more bytes.
inline constexpr unsigned kMaxDecoders = 4;
inline constexpr unsigned kMaxDecodersDithering = 3;
constexpr unsigned max_decoders(bool dither) {
  return dither ? kMaxDecodersDithering : kMaxDecoders;
}
constexpr unsigned pipeline_workers(bool dither, unsigned free) {
  return free <= 1 ? 0 : std::min(free - 1, max_decoders(dither));
}

// Where the plain loop goes on when threads, descriptors or memory ran short:
// at `step`, on canvases (by CanvasId: a, b; null for a black one) holding
// what the plain loop's own canvases would hold there. Nothing of that step
// has been printed or written.
struct PlainTakeover {
  std::size_t step = 0;
  std::array<std::unique_ptr<FrameCanvas>, 2> canvases;
  bool warned_of_crop = false;  // the warning of a picture cut to the canvas is shown
};

// Empty after a finished run, where the plain loop takes over, or the fault
// that ended the run once every frame before it was written: a picture's,
// naming it, or the writer's (without the file's name and offset, which the
// caller knows).
using PipelineEnd = Result<std::optional<PlainTakeover>>;

// Writes the frames of `steps` (the frame sequence of `pictures`) through
// `writer` with up to `decoders` decoding threads, printing each frame's
// progress lines.
PipelineEnd write_frames_pipelined(const std::vector<std::string>& pictures,
                                   const std::vector<anim::FrameStep>& steps,
                                   const picture::DrawOptions& options, Console& console,
                                   anim::AnimationWriter& writer, unsigned decoders,
                                   PictureSource& source);

}  // namespace zoetra::driver
