// Where each frame of an animation file starts, as the reader's walk finds
// them: for tests that cut or damage a file at a frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "anim/reader.h"

namespace zoetra::testing {

// The frames before the file's first fault, if it has one.
inline std::vector<std::size_t> frame_offsets(std::span<const std::uint8_t> file) {
  std::vector<std::size_t> offsets;
  anim::walk_animation(file, [&](const anim::FrameImage&, const anim::FrameInfo& info) {
    offsets.push_back(info.offset);
    return true;
  });
  return offsets;
}

}  // namespace zoetra::testing
