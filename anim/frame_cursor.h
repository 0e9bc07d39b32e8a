// Random access to the frames of an animation in memory, for players.
//
// Each frame is a change to the one before, so frame k is found by decoding
// forward from a canvas already known. The cursor walks the file once when it
// opens (checking it as it goes), notes where every frame starts and keeps a
// copy of the canvas every 16 frames or more; a seek then decodes fewer frames
// than that after the nearest kept canvas, or goes on from the frame on show
// when that is nearer. The interval grows with the length so that no more
// than 16 canvases (about 10 MB) are kept whatever the number of frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "anim/format.h"
#include "anim/reader.h"
#include "common/canvas.h"

namespace zoetra::anim {

class FrameCursor;

struct OpenedCursor {
  // Covers the frames decoded before the first fault (every frame of a valid
  // file); null when the file header or the key frame is broken.
  std::unique_ptr<FrameCursor> cursor;
  std::optional<ReadFault> fault;  // the file's first fault; none for a valid file
};

class FrameCursor {
 public:
  // `file` must outlive the cursor and must not change.
  static OpenedCursor open(std::span<const std::uint8_t> file);

  const FileHeader& header() const { return header_; }
  // Frames that can be shown: all the file has, or those before its first fault.
  std::size_t frames() const { return offsets_.size(); }
  // The frames the file header counts; more than frames() when the file is cut short.
  std::size_t frames_in_file() const { return std::size_t{header_.frame_count} + 1; }

  // Frame k (below frames()) on the canvas; the reference stays valid until
  // the next seek.
  const FrameCanvas& seek(std::size_t k);
  std::size_t index() const { return index_; }
  const FrameCanvas& canvas() const { return *canvas_; }

  FrameCursor(const FrameCursor&) = delete;
  FrameCursor& operator=(const FrameCursor&) = delete;

 private:
  explicit FrameCursor(const AnimationReader& reader);

  AnimationReader reader_;
  FileHeader header_{};
  std::vector<std::size_t> offsets_;                // of each frame's header
  std::vector<std::unique_ptr<FrameCanvas>> kept_;  // frames 0, interval, 2 * interval, ...
  std::unique_ptr<FrameCanvas> canvas_ = std::make_unique<FrameCanvas>();
  std::size_t interval_ = 1;
  std::size_t index_ = 0;
};

}  // namespace zoetra::anim
