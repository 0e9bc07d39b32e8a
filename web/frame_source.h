// The frames of an animation in memory, decoded as they are asked for: the
// file is read forwards, and a canvas kept every so many frames lets a jump
// back decode only a short stretch again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "anim/reader.h"
#include "common/canvas.h"

namespace zoetra::web {

class FrameSource {
 public:
  static constexpr std::size_t kKeepEvery = 64;

  // `file` must outlive the source.
  explicit FrameSource(std::span<const std::uint8_t> file);

  // The header's fault, if it has one; then no frame can be shown.
  const std::optional<anim::ReadFault>& header_fault() const { return header_fault_; }
  std::uint16_t speed() const { return reader_.header().speed; }
  // Frames the header promises, the key frame and the closing frame included.
  std::size_t frames_total() const { return header_fault_ ? 0 : reader_.frames_total(); }
  // Frames that decode; fewer than frames_total() once a fault has been met.
  std::size_t frames_playable() const { return playable_; }

  // Decodes frame `index`; nullptr when it lies at or past a fault.
  const FrameCanvas* frame(std::size_t index);

 private:
  struct Kept {
    anim::AnimationReader reader;
    std::unique_ptr<FrameCanvas> canvas;
  };

  anim::AnimationReader reader_;
  std::optional<anim::ReadFault> header_fault_;
  std::unique_ptr<FrameCanvas> canvas_ = std::make_unique<FrameCanvas>();
  std::size_t shown_ = 0;  // frames decoded onto canvas_
  std::size_t playable_ = 0;
  std::vector<Kept> kept_;  // the reader and canvas before frame k * kKeepEvery
};

}  // namespace zoetra::web
