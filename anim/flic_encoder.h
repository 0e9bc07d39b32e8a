// The frame encoder of the FLIC family's members that we write: 8-bit FLC
// (magic 0xAF12), 8-bit FLI (0xAF11, 320 x 200) and 15-bit FLC (0xAF12,
// depth 15). Frames in, frame bytes out, no I/O; anim/flic_writer.h puts the
// frames into a file.
//
// Each frame takes the smallest of: no chunk (nothing changed), BLACK,
// BRUN, COPY and the member's delta (SS2 for FLC, LC for FLI), with every
// line's packets from plan_line (anim/flic_line.h); before it a palette
// chunk (COLOR_256 for FLC, COLOR_64 for FLI) of the entries that changed,
// in one packet per stretch of changed entries. The 15-bit member has no
// palette and pixel chunks of 16-bit pixels: BRUN 25, COPY 26 and delta 27
// (docs/flic.md). COPY is used only where every reader takes it: widths a
// multiple of 4 (8-bit) or of 2 (15-bit). The first frame is a key frame:
// BLACK, BRUN or COPY, never a delta.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "anim/flic_line.h"
#include "common/pixel.h"

namespace zoetra::anim {

enum class FlicKind : std::uint8_t {
  flc,    // 8-bit FLC: any size, speed in milliseconds
  fli,    // 8-bit FLI: 320 x 200, speed in 1/70 s
  flc15,  // 15-bit FLC: any size, speed in milliseconds, no palette
};

inline constexpr int kFliWidth = 320;
inline constexpr int kFliHeight = 200;

struct FlicGeometry {
  FlicKind kind = FlicKind::flc;
  int width = 0;
  int height = 0;

  std::size_t pixel_count() const {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  }
};

// What one frame shows, row-major at the file's size. The 8-bit members take
// palette indices and the palette they index (1 to 256 entries, 8-bit
// components; an FLI keeps their top 6 bits); the 15-bit member takes
// 15-bit words (bit 15 is not stored).
struct FlicFrame {
  std::span<const std::uint8_t> indices;
  std::span<const Rgb> palette;
  std::span<const HiColor> words;
};

// Plans the lines of a frame, on threads of its own where the process may
// start them (none under a limit on threads, or in the web page), each band
// of lines with working memory of its own: a line's plan is the same on
// any number of threads.
class LinePlanner {
 public:
  LinePlanner();
  ~LinePlanner();
  LinePlanner(const LinePlanner&) = delete;
  LinePlanner& operator=(const LinePlanner&) = delete;

  using PlanOne = std::function<bool(std::size_t line, LineScratch&, LinePlan&)>;
  // Plans each of `lines` by `one`; false when one of them cannot be planned.
  bool plan(std::span<const std::uint32_t> lines, const PlanOne& one);
  // The plan of the k-th line given to the last plan().
  LinePlan& operator[](std::size_t k) { return plans_[k]; }

 private:
  struct Threads;
  std::unique_ptr<Threads> threads_;
  std::vector<LinePlan> plans_;
  std::vector<LineScratch> scratch_;  // one a band
};

// Encodes frame after frame, keeping what a reader holds after them (the
// palette as stored) so that each frame says only what changed.
class FlicFrameEncoder {
 public:
  explicit FlicFrameEncoder(const FlicGeometry& geometry) : geometry_(geometry) {}

  // Appends the frame's bytes, frame header included, to `out`. `previous`
  // is the frame the reader shows before it, or null for the first frame.
  // Both must fit the geometry (FlicWriter checks).
  void encode(const FlicFrame* previous, const FlicFrame& current, std::vector<std::uint8_t>& out);

 private:
  void append_palette(const FlicFrame& current, bool first, std::vector<std::uint8_t>& out,
                      std::uint16_t& chunks);
  template <typename Pixel>
  void append_pixels(std::span<const Pixel> previous, std::span<const Pixel> current,
                     std::vector<std::uint8_t>& out, std::uint16_t& chunks);

  FlicGeometry geometry_;
  std::array<Rgb, 256> shown_{};  // the palette as a reader holds it, as stored
  std::array<bool, 256> set_{};   // the entries a palette chunk has set
  LinePlanner planner_;
  std::vector<std::uint32_t> lines_;  // the lines to plan
  std::vector<std::uint8_t> delta_;
  std::vector<std::uint8_t> brun_;
};

}  // namespace zoetra::anim
