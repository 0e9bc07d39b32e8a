// The animation reader: walks a file in memory by its chunk sizes, checks
// every structural rule on the way and decodes each frame onto a canvas.
// It never reads past the buffer; the first fault ends the walk and names
// its byte offset.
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
  std::optional<ReadFault> next_frame(FrameCanvas& canvas, FrameInfo* info = nullptr);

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
