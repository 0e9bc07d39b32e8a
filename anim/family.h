// The FLIC family's 8-bit members, FLI (magic 0xAF11) and FLC (0xAF12): the
// part of the frame walk that reads their headers and frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "anim/reader.h"

namespace zoetra::anim {

inline constexpr std::uint16_t kFliMagic = 0xAF11;
inline constexpr std::uint16_t kFlcMagic = 0xAF12;

constexpr bool is_family_magic(std::uint16_t magic) {
  return magic == kFliMagic || magic == kFlcMagic;
}

// Reads the 128-byte header of a file whose magic is_family_magic().
std::optional<ReadFault> read_family_header(std::span<const std::uint8_t> file,
                                            AnimationHeader& header);

// Where frame `index` starts, the walk having come to `at`: past any prefix
// chunks before the first frame; after the counted frames, the ring frame
// when a frame follows, none otherwise.
struct FrameStart {
  bool present = true;
  std::size_t offset = 0;
  std::optional<ReadFault> fault;
};
FrameStart family_frame_start(std::span<const std::uint8_t> file, std::size_t index,
                              const AnimationHeader& header, std::size_t at);

// `cleared`, when given, adds up the pixels black chunks clear, so that a
// walk can refuse a file that would clear without end.
std::optional<ReadFault> decode_family_frame(std::span<const std::uint8_t> file,
                                             const AnimationHeader& header, std::size_t index,
                                             std::size_t offset, FrameImage& picture,
                                             FrameInfo& info, std::uint64_t* cleared = nullptr);

}  // namespace zoetra::anim
