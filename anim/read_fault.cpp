/*
 * Turns a fault's cause and numbers into the words shown to the user, and sorts each cause into
 * one of the fault kinds. A constexpr table holds the kind and the message template of each cause
 * and is indexed directly by the cause's enumeration value, an agreement that a static_assert
 * proves at compile time. ReadFault::reason writes the frame and chunk, where known, and then has
 * the template's fields replaced by the fault's values. No state is shared between calls; the text
 * is built anew each time.
 */
#include "anim/read_fault.h"

#include <cstdio>

#include "common/counted.h"

namespace zoetra::anim {

namespace {

// The cause is stored although the row's index already implies it: table_in_order compares the
// two, so a row added or moved without its enumerator stops the build.
struct CauseEntry {
  Cause cause;
  FaultKind kind;
  std::string_view message;
};

constexpr auto kInvalid = FaultKind::invalid;

// The digit in a field picks the position in the fault's values, so a template and the code that
// raises its fault must agree on their order. Values {3, 5} for key_chunk_block read "key-frame
// chunk 3 holds block 5, expected block 3". A new template must close each brace and use only the
// digits 0 to 2, as fill relies on both.
constexpr CauseEntry kCauses[] = {
    {Cause::header_short, kInvalid, "file of {0:byte} ends inside the 128-byte file header"},
    {Cause::bad_file_magic, kInvalid, "bad file magic {0x}"},
    {Cause::frame_header_short, kInvalid, "file ends inside the frame header"},
    {Cause::bad_frame_magic, kInvalid, "bad frame magic {0x}"},
    {Cause::chunk_header_short, kInvalid, "file ends inside the chunk header"},
    {Cause::width_not_640, kInvalid, "width {0}, expected 640"},
    {Cause::height_not_480, kInvalid, "height {0}, expected 480"},
    {Cause::depth_not_16, kInvalid, "depth {0}, expected 16"},
    {Cause::speed_beyond_200, kInvalid, "speed {0} beyond 200"},
    {Cause::reserved_file_byte, kInvalid, "reserved file header byte {0} is not 0"},
    {Cause::frame_size_field, kInvalid, "frame size field {0}, expected 22"},
    {Cause::key_chunk_count, kInvalid, "chunk count {0}, expected 10"},
    {Cause::delta_chunk_count, kInvalid, "chunk count {0}, expected 1 to 10"},
    {Cause::reserved_frame_byte, kInvalid, "reserved frame header byte {0} is not 0"},
    {Cause::wrong_chunk_type, kInvalid, "chunk type {0}, expected {1}"},
    {Cause::chunk_shorter_than_head, kInvalid,
     "chunk size {0} is shorter than the 5-byte payload head"},
    {Cause::chunk_past_file, kInvalid, "chunk size {0} runs past the end of the file"},
    {Cause::chunk_size_mismatch, kInvalid, "chunk size {0} but its packets take {1:byte}"},
    {Cause::ends_in_packet, kInvalid, "chunk size ends inside a packet"},
    {Cause::ends_in_run, kInvalid, "chunk size ends inside a run packet"},
    {Cause::ends_in_literal, kInvalid, "chunk size ends inside a literal packet"},
    {Cause::ends_in_skip_byte, kInvalid, "chunk size ends inside a skip byte"},
    {Cause::ends_in_long_skip, kInvalid,
     "chunk size ends inside a long skip and its packet-count word"},
    {Cause::skip_past_block, kInvalid, "skip of {0} passes the end of block {1}"},
    {Cause::long_skip_past_block, kInvalid, "long skip of {0} passes the end of block {1}"},
    {Cause::count_byte_zero, kInvalid, "count byte 0"},
    {Cause::run_past_block, kInvalid, "run of {0:pixel} passes the end of block {1}"},
    {Cause::literal_past_block, kInvalid, "literal of {0:pixel} passes the end of block {1}"},
    {Cause::key_control_words, kInvalid, "control-word count {0} in a key-frame chunk, expected 1"},
    {Cause::key_chunk_block, kInvalid, "key-frame chunk {0} holds block {1}, expected block {0}"},
    {Cause::block_short, kInvalid, "{0:packet} {0?leaves|leave} block {1} short of its end"},
    {Cause::even_control_words, kInvalid, "even control-word count {0}"},
    {Cause::block_beyond_9, kInvalid, "block index {0} beyond block 9"},
    {Cause::blocks_not_ascending, kInvalid, "block index {0} after block {1}: chunks must ascend"},
    {Cause::block_9_early, kInvalid, "block 9 before the frame's last chunk"},
    {Cause::last_chunk_not_block_9, kInvalid,
     "the frame's last chunk holds block {0}, not block 9"},
    {Cause::long_skip_range, kInvalid, "long skip {0x} outside 256..32767"},
    {Cause::bytes_after_last_frame, kInvalid, "{0:byte} after the last frame"},
    {Cause::size_total_mismatch, kInvalid, "size total {0}, but the packets take {1:byte}"},
    {Cause::fli_depth, FaultKind::not_supported,
     "FLI file of depth {0}: only 8-bit FLI and FLC files and 15-bit FLC files are read"},
    {Cause::flc_depth, FaultKind::not_supported,
     "FLC file of depth {0}: only 8-bit FLI and FLC files and 15-bit FLC files are read"},
    {Cause::zero_geometry, kInvalid, "picture of {0} x {1} pixels has no pixels"},
    {Cause::too_large, FaultKind::too_large,
     "picture of {0} x {1} pixels: at most 16384 on a side and 512 MB of picture are read"},
    {Cause::frame_size_short, kInvalid, "frame size {0} is shorter than the 16-byte frame header"},
    {Cause::frame_past_file, kInvalid, "frame size {0} runs past the end of the file"},
    {Cause::prefix_past_file, kInvalid, "prefix chunk size {0} runs past the end of the file"},
    {Cause::chunk_size_short, kInvalid, "chunk size {0} is shorter than the 6-byte chunk header"},
    {Cause::chunk_past_frame, kInvalid, "chunk size {0} runs past the end of the frame"},
    {Cause::chunk_header_past_frame, kInvalid, "chunk header runs past the end of the frame"},
    {Cause::palette_past_chunk, kInvalid, "palette packet runs past the end of the chunk"},
    {Cause::palette_past_256, kInvalid,
     "palette packet of {0:colour} from colour {1} runs past colour 255"},
    {Cause::line_past_chunk, kInvalid, "chunk ends inside line {0}"},
    {Cause::line_past_picture, kInvalid, "line {0} beyond the picture's {1:line}"},
    {Cause::lines_past_picture, kInvalid, "{0:line} from line {1} run past the picture's {2}"},
    {Cause::packet_past_chunk, kInvalid, "chunk ends inside a packet of line {0}"},
    {Cause::packet_past_line, kInvalid, "packet of line {0} passes its end at column {1}"},
    {Cause::copy_short, kInvalid, "raw picture of {0:byte} where the picture takes {1}"},
    {Cause::ss2_bad_word, kInvalid, "line word {0x} of no known kind"},
    {Cause::black_too_often, FaultKind::too_large,
     "black chunks clear more than {0} pixels in all, more than is read"},
    {Cause::byte_chunk_in_15_bit, FaultKind::not_supported,
     "chunk type {0} of 8-bit pixels in a 15-bit FLC file"},
};

constexpr bool table_in_order() {
  // The length is compared first because the loop alone would accept a table whose last rows are
  // missing.
  if (std::size(kCauses) != static_cast<std::size_t>(Cause::count)) return false;
  for (std::size_t i = 0; i < std::size(kCauses); ++i) {
    if (static_cast<std::size_t>(kCauses[i].cause) != i) return false;
  }
  return true;
}
static_assert(table_in_order(), "one entry per cause, in the enumeration's order");

// Indexes without a bounds check, so the cause must be a real one: Cause::count would lie one past
// the last row.
const CauseEntry& entry(Cause cause) {
  return kCauses[static_cast<std::size_t>(cause)];
}

std::string hex16(std::uint64_t value) {
  char text[16];
  // Four digits are the minimum width: 7 becomes 0x0007, and larger values get more digits. The
  // cast matches %llX on platforms where std::uint64_t is another type than unsigned long long.
  std::snprintf(text, sizeof text, "0x%04llX", static_cast<unsigned long long>(value));
  return text;
}

// Fills in {i}, {ix}, {i:noun} and {i?one|many}.
std::string fill(std::string_view message, const std::array<std::uint64_t, 3>& values) {
  // `at` marks the first character of the template not yet handled. The block_short template with
  // the values {1, 4} gives "1 packet leaves block 4 short of its end", with {3, 4} "3 packets
  // leave block 4 short of its end".
  std::string text;
  for (std::size_t at = 0; at < message.size();) {
    const std::size_t open = message.find('{', at);
    if (open == std::string_view::npos) {
      text.append(message.substr(at));
      break;
    }
    text.append(message.substr(at, open - at));
    const std::size_t close = message.find('}', open);
    const std::string_view field = message.substr(open + 1, close - open - 1);
    // The field's first character must be a digit; what follows it selects the form in which the
    // value is written.
    const std::uint64_t value = values[static_cast<std::size_t>(field[0] - '0')];
    const std::string_view rest = field.substr(1);
    if (rest.empty()) {
      text.append(std::to_string(value));
    } else if (rest == "x") {
      text.append(hex16(value));
    } else if (rest[0] == ':') {
      text.append(counted(value, rest.substr(1)));
    } else {  // '?'
      const std::size_t bar = rest.find('|');
      // For "?leaves|leave" the bar is at 7, so the first word is the 6 characters from 1 and the
      // second begins at 8. Zero takes the second word, like any number other than 1.
      text.append(value == 1 ? rest.substr(1, bar - 1) : rest.substr(bar + 1));
    }
    // Scanning goes on behind the closing brace in the template, so inserted text is not searched
    // for fields.
    at = close + 1;
  }
  return text;
}

}  // namespace

FaultKind kind_of(Cause cause) {
  return entry(cause).kind;
}

// The view points into a string literal and stays valid for the whole run of the program.
std::string_view cause_template(Cause cause) {
  return entry(cause).message;
}

std::string ReadFault::reason() const {
  std::string text;
  // Frame 0 and chunk 0 are real places, so absence is marked by kNone and not by zero. A fault in
  // the file header has neither prefix.
  if (frame != kNone) text.append("frame ").append(std::to_string(frame)).append(": ");
  if (chunk != kNone) text.append("chunk ").append(std::to_string(chunk)).append(": ");
  return text.append(fill(cause_template(cause), values));
}

}  // namespace zoetra::anim
