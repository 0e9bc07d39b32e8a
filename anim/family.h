// The FLIC family's members, FLI (magic 0xAF11) of 8 bits and FLC (0xAF12)
// of 8 or 15: the part of the frame walk that reads their headers and frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "anim/family_format.h"
#include "anim/reader.h"

namespace zoetra::anim {

constexpr bool is_family_magic(std::uint16_t magic) {
  return magic == kFliMagic || magic == kFlcMagic;
}

// "BRUN", "SS2", ...; empty for a type the family does not name.
std::string_view family_chunk_name(std::uint16_t type);

// Reads the 128-byte header of a file whose magic is_family_magic().
Result<AnimationHeader, ReadFault> read_family_header(std::span<const std::uint8_t> file);

// Where frame `index` starts, the walk having come to `at`: past any prefix
// chunks before the first frame; after the counted frames, the ring frame
// when a frame follows, none otherwise.
struct FrameStart {
  bool present = true;
  std::size_t offset = 0;
};
Result<FrameStart, ReadFault> family_frame_start(std::span<const std::uint8_t> file,
                                                 std::size_t index, const AnimationHeader& header,
                                                 std::size_t at);

// Decodes as decode_frame() does. `cleared`, when given, adds up the pixels
// black chunks clear, so that a walk can refuse a file that would clear
// without end.
Result<FrameInfo, ReadFault> decode_family_frame(std::span<const std::uint8_t> file,
                                                 const AnimationHeader& header, std::size_t index,
                                                 std::size_t offset, FrameImage& picture,
                                                 std::uint64_t* cleared = nullptr);

}  // namespace zoetra::anim
