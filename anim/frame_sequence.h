// The frame sequence: which picture each frame of the file shows and which
// frame canvases it uses.
//
// With n pictures e0..e(n-1): e0 as the key frame, then e1..e(n-1); with
// ping-pong e(n-2) down to e1 again; last a closing frame with e0 that leads
// back to the start. The key frame fills canvas A; from then on the two
// canvases take turns as previous and current canvas, with no break between
// the passes. A canvas that receives a picture therefore still holds the one
// of two frames before, which a smaller picture leaves partly visible.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zoetra::anim {

enum class CanvasId : std::uint8_t { a, b };

enum class FrameKind : std::uint8_t { key, delta, closing };

struct FrameStep {
  std::size_t entry = 0;  // index into the sorted frame list
  FrameKind kind = FrameKind::key;
  CanvasId current = CanvasId::a;   // receives the picture
  CanvasId previous = CanvasId::b;  // compared with; only delta and closing frames use it

  friend bool operator==(const FrameStep&, const FrameStep&) = default;
};

// Which canvas is previous and which current for the next delta frame: with
// role 1 canvas A is previous, with role 0 canvas B.
class CanvasRole {
 public:
  CanvasId previous() const { return value_ == 1 ? CanvasId::a : CanvasId::b; }
  CanvasId current() const { return value_ == 1 ? CanvasId::b : CanvasId::a; }
  void advance() { value_ = static_cast<std::uint16_t>((value_ + 1) % 2); }

 private:
  std::uint16_t value_ = 1;  // the first delta frame compares with the key frame's canvas A
};

// `count` is the number of frame-list entries, at least 1 (an empty list
// still has entry 0, the empty name, whose load fails). The file header's
// frame count is the result's size minus 1.
std::vector<FrameStep> frame_sequence(std::size_t count, bool ping_pong);

}  // namespace zoetra::anim
