// The two picture encoders: canvases in, frame bytes out, no I/O. Both work
// pixel block by pixel block, into the one encoded frame the writer appends.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "anim/format.h"
#include "anim/write_cause.h"
#include "common/canvas.h"

namespace zoetra::anim {

// The chunk of one pixel block and the run and literal packet bytes it adds
// to the file header's size total; empty for a delta block that gives none.
// The chunk is the first `size` bytes of `buffer`, which keeps its length
// from frame to frame so that it is grown (and filled) only once.
struct EncodedChunk {
  std::vector<std::uint8_t> buffer;
  std::size_t size = 0;
  std::uint32_t packet_bytes = 0;

  std::span<const std::uint8_t> bytes() const { return std::span(buffer).first(size); }
};

// One encoded frame: its frame header and the chunk of each pixel block, in
// block order. Reused from frame to frame, its buffers stop growing once they
// have held the largest frame, so encoding then allocates nothing.
struct EncodedFrame {
  bool key = false;
  std::array<std::uint8_t, kFrameHeaderSize> header{};
  std::array<EncodedChunk, kBlockCount> chunks;

  std::uint32_t packet_bytes() const;
  // The frame header and the chunks that hold something, in file order;
  // valid while the frame is unchanged.
  struct Pieces {
    std::array<std::span<const std::uint8_t>, kBlockCount + 1> all;
    std::size_t count = 0;
    std::span<const std::span<const std::uint8_t>> spans() const& {
      return std::span(all).first(count);
    }
    // The spans point into the Pieces: name them before looping over them.
    void spans() const&& = delete;
  };
  Pieces pieces() const;
};

// The key frame: ten chunks of type 25, the canvas whole. out_of_memory
// when a chunk's buffer cannot grow; `out` then holds no usable frame.
WriteResult encode_key_frame(const FrameCanvas& canvas, EncodedFrame& out);

// A delta frame: chunks of type 27 holding only the positions where `current`
// differs from `previous`, one chunk for each block 0..8 with a change and
// always one for block 9. Fails as encode_key_frame does.
WriteResult encode_delta_frame(const FrameCanvas& previous, const FrameCanvas& current,
                               EncodedFrame& out);

}  // namespace zoetra::anim
