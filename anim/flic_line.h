// The packet choice of one line for the FLIC family's run-length and delta
// chunks: skips, runs and literals chosen by dynamic programming over the
// line, so that no other packet sequence that these costs allow is smaller.
//
// A packet starts a skip of unchanged pixels after the previous one (delta
// chunks only, at most max_skip), then holds either a literal of 1 to
// max_literal units or one unit repeated 1 to max_run times. A unit is one
// pixel, or a pair of pixels for the 8-bit word-oriented delta, whose
// packets may still start at any column. Among sequences of equal bytes the
// one of fewer packets is taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zoetra::anim {

struct PacketCosts {
  int unit = 1;        // pixels a count of 1 covers
  int header = 1;      // bytes before a packet's pixels: count, and skip when skips
  int unit_bytes = 1;  // bytes of one unit's pixels
  int max_literal = 128;
  int max_run = 127;
  bool skips = false;  // a delta: unchanged pixels may be skipped, up to max_skip at a time
  int max_skip = 255;
};

// The chunk kinds' packet costs.
inline constexpr PacketCosts kByteRun8{1, 1, 1, 128, 127, false, 0};
inline constexpr PacketCosts kByteRun16{1, 1, 2, 128, 127, false, 0};
inline constexpr PacketCosts kLineDelta8{1, 2, 1, 127, 128, true, 255};
inline constexpr PacketCosts kWordDelta8{2, 2, 2, 127, 128, true, 255};
inline constexpr PacketCosts kWordDelta16{1, 2, 2, 127, 128, true, 255};

struct LinePacket {
  int skip = 0;   // unchanged pixels passed over before it
  int start = 0;  // first column it writes
  int units = 0;
  bool run = false;

  friend bool operator==(const LinePacket&, const LinePacket&) = default;
};

struct LinePlan {
  std::size_t bytes = 0;  // of the packets, without the line's own count
  std::vector<LinePacket> packets;
};

// Working memory reused from line to line.
struct LineScratch {
  std::vector<std::int64_t> reached;  // best cost with a packet ending at each column
  std::vector<std::int64_t> free;     // best cost to start a packet at each column
  std::vector<std::int32_t> packet_from;
  std::vector<std::uint8_t> packet_run;
  std::vector<std::int32_t> free_from;
  std::vector<std::int32_t> queues[5];
};

// Sets `plan` to the best packets that turn `previous` into `current` (a
// delta) or write `current` whole (previous empty); false when no packets
// can (a changed pixel that no unit fits over), `plan` then meaning nothing.
template <typename Pixel>
bool plan_line(const PacketCosts& costs, std::span<const Pixel> previous,
               std::span<const Pixel> current, LineScratch& scratch, LinePlan& plan);

}  // namespace zoetra::anim
