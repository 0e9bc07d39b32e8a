// The two picture encoders: canvases in, frame bytes out, no I/O.
#pragma once

#include <cstdint>
#include <vector>

#include "common/canvas.h"

namespace zoetra::anim {

// One encoded frame: the frame header and its chunks, ready to append, and
// the run and literal packet bytes it adds to the file header's size total.
struct EncodedFrame {
  std::vector<std::uint8_t> bytes;
  std::uint32_t packet_bytes = 0;
};

// The key frame: ten chunks of type 25, the canvas whole. `out` is reused
// (cleared first) so that a caller encoding many frames allocates once.
void encode_key_frame(const FrameCanvas& canvas, EncodedFrame& out);

// A delta frame: chunks of type 27 holding only the positions where `current`
// differs from `previous`, one chunk for each block 0..8 with a change and
// always one for block 9.
void encode_delta_frame(const FrameCanvas& previous, const FrameCanvas& current, EncodedFrame& out);

}  // namespace zoetra::anim
