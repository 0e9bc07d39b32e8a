/*
 * Decodes frames in order onto one shared canvas, so a pointer handed out earlier shows another
 * frame once a later call decodes, and goes back by restoring a kept reader and canvas together.
 */
#include "web/frame_source.h"

namespace zoetra::web {

FrameSource::FrameSource(std::span<const std::uint8_t> file) : reader_(file) {
  header_fault_ = reader_.read_header();
  if (!header_fault_) playable_ = reader_.frames_total();
}

const FrameCanvas* FrameSource::frame(std::size_t index) {
  if (index >= playable_) return nullptr;
  const std::size_t slot = index / kKeepEvery;
  // With shown_ at 201, index 130 falls in slot 2: shown_ drops to 128 and three frames are
  // decoded, while index 200 decodes nothing.
  if (index + 1 < shown_ || slot * kKeepEvery > shown_) {
    if (slot < kept_.size()) {
      reader_ = kept_[slot].reader;
      *canvas_ = *kept_[slot].canvas;
      shown_ = slot * kKeepEvery;
    }
  }
  while (shown_ <= index) {
    if (shown_ % kKeepEvery == 0 && shown_ / kKeepEvery == kept_.size()) {
      kept_.push_back({reader_, std::make_unique<FrameCanvas>(*canvas_)});
    }
    if (reader_.next_frame(*canvas_)) {
      playable_ = shown_;
      // The canvas holds a partly decoded frame: start again before the fault.
      const std::size_t last = shown_ / kKeepEvery;
      reader_ = kept_[last].reader;
      *canvas_ = *kept_[last].canvas;
      shown_ = last * kKeepEvery;
      return index < playable_ ? frame(index) : nullptr;
    }
    ++shown_;
  }
  return canvas_.get();
}

}  // namespace zoetra::web
