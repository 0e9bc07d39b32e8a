// The animation file writer: appends encoded frames to an output stream and
// rewrites the file header when the run is finished.
//
// What the stream holds after any early end is what a reader can rely on:
// nothing before the key frame is complete; then the file header with the key
// frame's values (frame count 0), the key frame, and every delta frame
// finished before the end.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "anim/encoder.h"
#include "anim/format.h"
#include "anim/write_cause.h"
#include "common/result.h"

namespace zoetra::anim {

// Where the file goes. The driver supplies a file; tests supply memory or a
// stream that fails on purpose. Each call reports success.
class OutputStream {
 public:
  virtual ~OutputStream() = default;
  virtual bool append(std::span<const std::uint8_t> bytes) = 0;
  virtual bool overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
  virtual bool close() = 0;
  // Appends the pieces in order; a stream may gather them into one write.
  virtual bool append_all(std::span<const std::span<const std::uint8_t>> pieces) {
    for (const auto piece : pieces) {
      if (!append(piece)) return false;
    }
    return true;
  }
};

class AnimationWriter {
 public:
  AnimationWriter(OutputStream& out, std::uint16_t speed);

  // Appends a frame: the key frame first and once (encode_key_frame), then
  // delta frames (encode_delta_frame). The driver's limit of 1600 input files
  // stays far below the frame count's.
  WriteResult append(const EncodedFrame& frame);
  // Writes the final file header over offset 0 and closes the stream.
  WriteResult finish();

  const FileHeader& header() const { return header_; }

 private:
  // Runs `put` (calls on the stream, true when all succeeded) and keeps the
  // fault when it fails.
  template <typename Put>
  WriteResult put_in_stream(Put put);

  OutputStream& out_;
  FileHeader header_{};
  std::uint16_t speed_;
  std::optional<WriteCause> failed_;  // stays once set
  bool key_frame_written_ = false;
  bool finished_ = false;
};

// What encode_animation makes of its pictures.
struct AnimationOptions {
  std::uint16_t speed = 0;
  bool ping_pong = false;  // back down to the second picture before the closing frame
};

// A whole animation file in memory, with the frame order, ping-pong and
// closing frame of the converter's (anim/frame_sequence.h), the same bytes
// as the converter writes from pictures that cover the canvas. At least one
// picture.
Result<std::vector<std::uint8_t>, WriteCause> encode_animation(
    const std::vector<const FrameCanvas*>& pictures, const AnimationOptions& options);

}  // namespace zoetra::anim
