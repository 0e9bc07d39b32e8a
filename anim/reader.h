// The animation reader: walks a file in memory by its chunk sizes, checks
// every structural rule on the way and decodes each frame onto a canvas.
// It never reads past the buffer and allocates nothing the file asks for;
// the first fault ends the walk and names its byte offset.
//
// Faults: a file or frame header field other than the fixed values (magic,
// 640 x 480, depth 16, frame size 22, reserved bytes 0, speed up to 200); a
// key frame other than ten type 25 chunks for blocks 0..9, each with one
// control word and packets that cover its block exactly; a delta frame of
// other than 1..10 type 27 chunks in ascending block order ending with block
// 9, with an odd control-word count; a count byte 0; a long skip outside
// 256..32767; a skip or packet that passes its block's end; a chunk size
// other than what its payload takes; a file that ends early or goes on after
// its last frame; a size total other than the packet bytes.
//
// Allowed though the writer never writes them: a delta chunk for a block
// without changes, one that stops short of its block's end or rewrites
// pixels with the values they hold, and a packet group of no packets after
// a long skip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "anim/format.h"
#include "common/canvas.h"

namespace zoetra::anim {

struct ReadFault {
  std::size_t offset = 0;  // byte offset in the file where the fault lies
  std::string reason;      // e.g. "bad frame magic 0x1234"

  friend bool operator==(const ReadFault&, const ReadFault&) = default;
};

struct FrameInfo {
  std::size_t index = 0;   // 0 for the key frame
  std::size_t offset = 0;  // byte offset of the frame header
  std::size_t length = 0;  // bytes of the frame, header included
  std::uint16_t chunk_count = 0;
  std::size_t pixels_changed = 0;  // positions whose value differs from the frame before
  std::uint32_t packet_bytes = 0;  // what the frame adds to the size total
};

class AnimationReader {
 public:
  // `file` must outlive the reader.
  explicit AnimationReader(std::span<const std::uint8_t> file);

  // Reads and checks the file header. Call once, before next_frame.
  std::optional<ReadFault> read_header();
  const FileHeader& header() const { return header_; }

  // Frames in the file: the key frame plus frame count delta frames.
  std::size_t frames_total() const { return std::size_t{header_.frame_count} + 1; }
  std::size_t frames_read() const { return frames_read_; }
  bool at_end() const { return frames_read_ == frames_total(); }

  // Decodes the next frame onto `canvas`, which must hold the picture the
  // frame before left (anything for the key frame, which sets every pixel).
  // FrameInfo::pixels_changed counts against what the canvas held, so for
  // the key frame on a cleared canvas it is the pixels other than black.
  // After a fault the canvas holds a partly decoded frame.
  std::optional<ReadFault> next_frame(FrameCanvas& canvas, FrameInfo* info = nullptr);

  // Goes on at frame `index`, whose frame header starts at byte `offset`, as
  // if the frames before it had been read; the next canvas given to
  // next_frame must hold frame index - 1. For revisiting frames of a file
  // walked before: finish() is not meaningful after a jump.
  void seek_frame(std::size_t index, std::size_t offset);

  // After the last frame: the file must end there and the size total must
  // equal the packet bytes of all frames.
  std::optional<ReadFault> finish() const;

 private:
  std::span<const std::uint8_t> file_;
  FileHeader header_{};
  std::size_t position_ = 0;
  std::size_t frames_read_ = 0;
  std::uint64_t packet_bytes_ = 0;
  bool header_read_ = false;
};

// Checks a whole file; on success `frames` (if given) receives frames_total().
std::optional<ReadFault> check_animation(std::span<const std::uint8_t> file,
                                         std::size_t* frames = nullptr);

}  // namespace zoetra::anim
