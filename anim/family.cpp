#include "anim/family.h"

#include "common/bytes.h"

namespace zoetra::anim {

std::optional<ReadFault> read_family_header(std::span<const std::uint8_t> file, AnimationHeader&) {
  ReadFault fault;
  fault.offset = FileHeaderAt::magic;
  fault.cause = Cause::bad_file_magic;
  fault.values[0] = load_u16(file.data() + FileHeaderAt::magic);
  return fault;
}

FrameStart family_frame_start(std::span<const std::uint8_t>, std::size_t, const AnimationHeader&,
                              std::size_t at) {
  return {true, at, std::nullopt};
}

std::optional<ReadFault> decode_family_frame(std::span<const std::uint8_t>, const AnimationHeader&,
                                             std::size_t, std::size_t, Picture&, FrameInfo&) {
  return ReadFault{};
}

}  // namespace zoetra::anim
