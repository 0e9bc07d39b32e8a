// The reader's faults: one cause each, one message table. A fault names the
// byte offset where it lies, the frame and chunk it lies in (when there is
// one) and up to three numbers that its message quotes; the words are put
// together only when the fault is shown.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace zoetra::anim {

enum class Cause : std::uint8_t {
  // Any member.
  header_short,
  bad_file_magic,
  frame_header_short,
  bad_frame_magic,
  chunk_header_short,
  // Our own files.
  width_not_640,
  height_not_480,
  depth_not_16,
  speed_beyond_200,
  reserved_file_byte,
  frame_size_field,
  key_chunk_count,
  delta_chunk_count,
  reserved_frame_byte,
  wrong_chunk_type,
  chunk_shorter_than_head,
  chunk_past_file,
  chunk_size_mismatch,
  ends_in_packet,
  ends_in_run,
  ends_in_literal,
  ends_in_skip_byte,
  ends_in_long_skip,
  skip_past_block,
  long_skip_past_block,
  count_byte_zero,
  run_past_block,
  literal_past_block,
  key_control_words,
  key_chunk_block,
  block_short,
  even_control_words,
  block_beyond_9,
  blocks_not_ascending,
  block_9_early,
  last_chunk_not_block_9,
  long_skip_range,
  bytes_after_last_frame,
  size_total_mismatch,
  // The family's 8-bit members.
  fli_depth,
  flc_depth,
  zero_geometry,
  too_large,
  frame_size_short,
  frame_past_file,
  prefix_past_file,
  chunk_size_short,
  chunk_past_frame,
  chunk_header_past_frame,
  palette_past_chunk,
  palette_past_256,
  line_past_chunk,
  line_past_picture,
  lines_past_picture,
  packet_past_chunk,
  packet_past_line,
  copy_short,
  ss2_bad_word,
  black_too_often,
  byte_chunk_in_15_bit,
  count,  // not a cause: the number of causes
};

// How the verdict speaks of a fault: the file breaks the layout, or it is
// laid out well but asks for what this reader refuses.
enum class FaultKind : std::uint8_t { invalid, not_supported, too_large };

FaultKind kind_of(Cause cause);

// The message with {0}, {1}, {2} for the fault's numbers ({0x}: as 0x1234;
// {0:noun}: "1 noun", "2 nouns"; {0?one|many}: the first word for 1).
std::string_view cause_template(Cause cause);

struct ReadFault {
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  std::size_t offset = 0;  // byte offset in the file where the fault lies
  Cause cause = Cause::header_short;
  std::size_t frame = kNone;
  std::size_t chunk = kNone;
  std::array<std::uint64_t, 3> values{};

  // "frame 1: chunk 0: chunk size 3 is shorter than the 5-byte payload head"
  std::string reason() const;
  FaultKind kind() const { return kind_of(cause); }

  friend bool operator==(const ReadFault&, const ReadFault&) = default;
};

// The fault of `cause` at `offset`, in `frame` and `chunk` when given.
inline ReadFault fault_at(std::size_t offset, Cause cause, std::array<std::uint64_t, 3> values = {},
                          std::size_t frame = ReadFault::kNone,
                          std::size_t chunk = ReadFault::kNone) {
  return ReadFault{offset, cause, frame, chunk, values};
}

// What a step of the reader that gives no value returns: success, or the
// fault that ends the walk.
using ReadStatus = Result<void, ReadFault>;

}  // namespace zoetra::anim
