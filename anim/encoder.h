// The two picture encoders: canvases in, frame bytes out, no I/O.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "anim/format.h"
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

// The chunk of one pixel block, on its own: the blocks of a frame do not
// depend on each other, so they may be encoded in parallel. A frame is its
// frame header followed by its chunks in block order.
struct EncodedChunk {
  std::vector<std::uint8_t> bytes;  // empty for a delta block that gives no chunk
  std::uint32_t packet_bytes = 0;
};

void encode_key_chunk(const FrameCanvas& canvas, std::size_t block, EncodedChunk& out);
void encode_delta_chunk(const FrameCanvas& previous, const FrameCanvas& current, std::size_t block,
                        EncodedChunk& out);

// The frame header of a frame holding `chunk_count` chunks.
std::array<std::uint8_t, kFrameHeaderSize> frame_header(std::uint16_t chunk_count);

}  // namespace zoetra::anim
