// Random access to the frames of an animation in memory, for players.
//
// Each frame is a change to the one before, so frame k is found by decoding
// forward from a picture already known. The cursor walks the file once when
// it opens (checking it as it goes), notes where every frame starts and keeps
// a copy of the picture every 16 frames or more; a seek then decodes fewer
// frames than that after the nearest kept picture, or goes on from the frame
// on show when that is nearer. The interval grows with the length so that no
// more than 16 pictures (and no more than 256 MB of them) are kept whatever
// the number of frames. A picture of over 16 MB is never kept: the one on
// show is then the only one held, and a seek back decodes from the first
// frame (as does the opening, once the walk is over). The picture shown
// for frame k is always the walk's frame k, also when a later frame is
// damaged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "anim/frame_image.h"
#include "anim/reader.h"

namespace zoetra::anim {

class FrameCursor;

// A cursor opens on a damaged file too, over the frames before its fault:
// what opening gives is the cursor and the file's status side by side.
struct OpenedCursor {
  // Covers the frames decoded before the first fault (every frame of a valid
  // file); null when the file header or the first frame is broken.
  std::unique_ptr<FrameCursor> cursor;
  ReadStatus status;  // the file's first fault, if any
};

class FrameCursor {
 public:
  // `file` must outlive the cursor and must not change.
  static OpenedCursor open(std::span<const std::uint8_t> file);

  const AnimationHeader& header() const { return header_; }
  // Frames that can be shown: all the file has, or those before its first fault.
  std::size_t frames() const { return offsets_.size(); }
  // The frames the file holds; more than frames() when the file is cut short.
  std::size_t frames_in_file() const { return frames_in_file_; }
  // The last frame leads back to the first picture.
  bool closes_loop() const { return closes_loop_; }

  // Frame k (below frames()); the reference stays valid until the next seek.
  const FrameImage& seek(std::size_t k);

  FrameCursor(const FrameCursor&) = delete;
  FrameCursor& operator=(const FrameCursor&) = delete;

 private:
  FrameCursor() = default;
  // Starts again from kept picture `kept`: a copy of it, or, when none is
  // kept, the first frame decoded onto black.
  void restart(std::size_t kept);

  std::span<const std::uint8_t> file_;
  AnimationHeader header_;
  std::size_t frames_in_file_ = 0;
  bool closes_loop_ = false;
  std::vector<std::size_t> offsets_;  // of each frame's header
  std::vector<FrameImage> kept_;      // frames 0, interval, 2 * interval, ...
  FrameImage image_;
  std::size_t interval_ = 1;
  std::size_t index_ = 0;
  bool keeps_ = true;  // pictures are kept at all
};

}  // namespace zoetra::anim
