// The animation file writer: appends encoded frames to an output stream and
// rewrites the file header when the run is finished.
//
// What the stream holds after any early end is what a reader can rely on:
// nothing before the key frame is complete; then the file header with the key
// frame's values (frame count 0), the key frame, and every delta frame
// finished before the end.
#pragma once

#include <cstdint>
#include <span>

#include "anim/encoder.h"
#include "anim/format.h"
#include "common/canvas.h"
#include "common/load_status.h"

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
  // Throws std::invalid_argument for a speed beyond kMaxSpeed.
  AnimationWriter(OutputStream& out, std::uint16_t speed);

  // Each returns LoadStatus::ok or LoadStatus::cannot_write, the latter as
  // soon as one append, overwrite or close fails.
  //
  // The key frame comes first and once, finish last; a call out of that
  // order throws std::logic_error. A delta frame beyond kMaxFrameCount (or
  // one that would carry the size total past 32 bits) throws
  // std::length_error before anything is written: the frame count must not
  // wrap. The driver's limit of 1600 input files stays far below it.
  LoadStatus write_key_frame(const FrameCanvas& canvas);
  LoadStatus write_delta_frame(const FrameCanvas& previous, const FrameCanvas& current);
  // Appends a frame encoded block by block (encode_key_chunk,
  // encode_delta_chunk): its frame header, then the chunks in block order,
  // empty ones left out. The same file results as from the whole frame.
  LoadStatus append_key_chunks(std::span<const EncodedChunk> chunks);
  LoadStatus append_delta_chunks(std::span<const EncodedChunk> chunks);
  // Writes the final file header over offset 0 and closes the stream.
  LoadStatus finish();

  const FileHeader& header() const { return header_; }

 private:
  enum class Kind { key, delta };

  // Every frame goes out here, whole or as chunks: the order and limit
  // checks, the file header before the key frame, the frame's pieces in one
  // append, and the counts kept for finish.
  LoadStatus append(Kind kind, std::uint32_t packet_bytes,
                    std::span<const std::span<const std::uint8_t>> pieces);

  OutputStream& out_;
  FileHeader header_{};
  std::uint16_t speed_;
  EncodedFrame scratch_;
  bool key_frame_written_ = false;
  bool finished_ = false;
};

}  // namespace zoetra::anim
