// The FLIC family's numbers that its reader (anim/family.h) and its writer
// (anim/flic_writer.h) share: the members' magics and the chunk types.
#pragma once

#include <cstdint>

namespace zoetra::anim {

inline constexpr std::uint16_t kFliMagic = 0xAF11;
inline constexpr std::uint16_t kFlcMagic = 0xAF12;

// The family's chunk types.
enum FamilyChunk : std::uint16_t {
  kChunkColour256 = 4,
  kChunkSs2 = 7,  // DELTA_FLC
  kChunkColour64 = 11,
  kChunkLc = 12,  // DELTA_FLI
  kChunkBlack = 13,
  kChunkBrun = 15,
  kChunkCopy = 16,
  kChunkPostageStamp = 18,
  kChunkDtaBrun = 25,  // the run-length key frame of 15-bit pixels
  kChunkDtaCopy = 26,
  kChunkDtaLc = 27,  // SS2's layout, of 15-bit pixels
};

}  // namespace zoetra::anim
