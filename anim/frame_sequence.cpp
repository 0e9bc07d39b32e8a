/*
 * Lists the file's frames in order, with one role object handing every step after the key frame
 * its two canvases.
 */
#include "anim/frame_sequence.h"

namespace zoetra::anim {

std::vector<FrameStep> frame_sequence(std::size_t count, bool ping_pong) {
  std::vector<FrameStep> steps;
  steps.push_back({0, FrameKind::key, CanvasId::a, CanvasId::b});
  CanvasRole role;
  const auto delta = [&](std::size_t entry, FrameKind kind) {
    steps.push_back({entry, kind, role.current(), role.previous()});
    if (kind == FrameKind::delta) role.advance();
  };
  for (std::size_t i = 1; i < count; ++i) delta(i, FrameKind::delta);
  if (ping_pong) {
    // Count 4 adds entries 2 and 1; counts 1 and 2 start at 0 and add nothing.
    for (std::size_t i = count >= 2 ? count - 2 : 0; i >= 1; --i) delta(i, FrameKind::delta);
  }
  delta(0, FrameKind::closing);
  return steps;
}

}  // namespace zoetra::anim
