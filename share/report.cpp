/*
 * Turns what the reader found in an animation file into plain text: one-line verdicts, the summary
 * that stands above the frame table, and the table's rows. Nothing is kept between calls; each
 * function builds a new string from its arguments. The summary takes one of two layouts, chosen by
 * the header's member, and both end in the same column heads, under which the rows are meant to be
 * printed. Rates pass through one chain, from number to rate to speed line, so rounding is decided
 * in a single place.
 */
#include "share/report.h"

#include <cstdio>

#include "anim/timing.h"
#include "common/counted.h"
#include "share/aspect.h"

namespace zoetra::share {

namespace {

// Right-aligned in `width` columns, as the table's columns are.
std::string column(std::uint64_t value, int width) {
  char text[32];
  // The width is a minimum: a value with more digits is printed whole and pushes the rest of its
  // row to the right. The longest 64-bit value has 20 digits, so at the widths used here the
  // buffer suffices.
  std::snprintf(text, sizeof text, "%*llu", width, static_cast<unsigned long long>(value));
  return text;
}

std::string column(std::string_view head, int width) {
  const auto wide = static_cast<std::size_t>(width);
  // Compared before subtracting, since the unsigned difference would wrap for a head longer than
  // its column; such a head gets no padding.
  std::string text(head.size() < wide ? wide - head.size() : 0, ' ');
  return text.append(head);
}

}  // namespace

std::string valid_verdict(std::string_view name, std::size_t frames) {
  return std::string(name) + ": valid, " + counted(frames, "frame");
}

std::string pad_byte_note(std::string_view name) {
  return "note: " + std::string(name) +
         ": its last frame lacks its pad byte: the frame's size counts one byte past the end "
         "of the file";
}

std::string fault_verdict(std::string_view name, const anim::ReadFault& fault) {
  switch (fault.kind()) {
    case anim::FaultKind::not_supported:
      return std::string(name) + ": not supported: " + fault.reason();
    case anim::FaultKind::too_large:
      return std::string(name) + ": too large: " + fault.reason();
    case anim::FaultKind::invalid:
      // Only this kind goes on to the line that names a byte offset; the two above return without
      // one.
      break;
  }
  return std::string(name) + ": invalid at byte " + std::to_string(fault.offset) + ": " +
         fault.reason();
}

namespace {

std::string tenths(double value) {
  char number[32];
  std::snprintf(number, sizeof number, "%.1f", value);
  return number;
}

// "geometry    640 x 480, 16 bits per pixel" and the blank line after it.
std::string geometry_line(int width, int height, int depth) {
  return "geometry    " + std::to_string(width) + " x " + std::to_string(height) + ", " +
         std::to_string(depth) + " bits per pixel\n\n";
}

std::string table_heads() {
  return column("frame", 6) + column("offset", 11) + column("chunks", 8) + column("bytes", 10) +
         column("changed", 9) + "  kinds\n";
}

// The family's members: what the header gives, in each member's own unit.
std::string family_summary(std::string_view name, std::size_t file_bytes,
                           const anim::AnimationHeader& header, std::size_t frames) {
  // The ring frame is inferred from the counts: 26 frames held against 25 in the header gives "26
  // (25 frames and the ring frame)".
  const bool ring = frames > header.frame_count;
  char magic[16];
  // Derived from the member, not read back from the file.
  std::snprintf(magic, sizeof magic, "0x%04X",
                header.member == anim::Member::fli ? 0xAF11u : 0xAF12u);
  std::string text;
  text.append("file        ").append(name).append("\n");
  text.append("length      ").append(counted(file_bytes, "byte")).append("\n");
  text.append("member      ")
      .append(anim::member_name(header.member))
      .append(" (magic ")
      .append(magic)
      .append(")\n");
  text.append("frames      ")
      .append(std::to_string(frames))
      .append(ring ? " (" + counted(header.frame_count, "frame") + " and the ring frame)"
                   : std::string(" (no ring frame)"))
      .append("\n");
  text.append("speed       ").append(speed_text(header.speed, header.member)).append("\n");
  std::string geometry = geometry_line(header.width, header.height, header.depth);
  // The geometry text ends in two line breaks. Inserting before both keeps this note on the
  // geometry line; the aspect, inserted between them, gets a line of its own with the blank line
  // still after it.
  if (header.depth_field == 0) geometry.insert(geometry.size() - 2, " (depth field 0)");
  geometry.insert(geometry.size() - 1,
                  "aspect      " + likely_aspect_text(header.width, header.height) + "\n");
  text.append(geometry);
  return text + table_heads();
}

}  // namespace

// Our own files: rates to a tenth, ".0" left off. The family's: the unit
// named, times and rates to a tenth.
std::string rate_number(double rate, anim::Member member) {
  std::string text = tenths(rate);
  // Works on the rounded text, so 249.96 becomes "250.0" and then "250".
  if (member == anim::Member::own && text.ends_with(".0")) text.resize(text.size() - 2);
  return text;
}

std::string rate_text(double rate, anim::Member member) {
  const std::string number = rate_number(rate, member);
  // The singular is chosen by the text: "1" takes it, while a family file's "1.0" reads "1.0
  // frames".
  return number + (number == "1" ? " frame" : " frames") + " a second";
}

std::string speed_text(anim::Speed speed, anim::Member member) {
  const std::string rate = rate_text(anim::frame_rate(speed), member);
  if (speed.count == 0) return "0 (no wait: shown at " + rate + ")";
  if (member != anim::Member::own) {
    const std::string unit = member == anim::Member::fli ? "1/70 s units" : "millisecond units";
    std::string period = tenths(anim::frame_period_ms(speed));
    // A whole period loses its ".0" for FLC, whose unit is the millisecond; FLI periods keep the
    // tenth.
    if (member == anim::Member::flc && period.ends_with(".0")) period.resize(period.size() - 2);
    return std::to_string(speed.count) + " (" + unit + ": " + period + " ms a frame, " + rate + ")";
  }
  return std::to_string(speed.count) + " (" + std::to_string(speed.count) + " ms a frame, " + rate +
         ")";
}

std::string summary_text(std::string_view name, std::size_t file_bytes,
                         const anim::AnimationHeader& read, std::size_t frames_total) {
  if (read.member != anim::Member::own) return family_summary(name, file_bytes, read, frames_total);
  const anim::FileHeader& header = read.own;
  std::string text;
  text.append("file        ").append(name).append("\n");
  text.append("length      ").append(counted(file_bytes, "byte")).append("\n");
  // The total comes from the caller and the delta count from the header; they are not compared
  // here.
  text.append("frames      ")
      .append(std::to_string(frames_total))
      .append(" (key frame and ")
      .append(counted(header.frame_count, "delta frame"))
      .append(")\n");
  text.append("speed       ").append(speed_text(read.speed)).append("\n");
  text.append("size total  ").append(counted(header.size_total, "packet byte")).append("\n");
  return text + geometry_line(header.width, header.height, header.depth) + table_heads();
}

std::string chunk_kinds_text(anim::Member member, const anim::ChunkKinds& kinds) {
  std::string text;
  for (const anim::ChunkKinds::Run& run : kinds.runs()) {
    if (!text.empty()) text.push_back(' ');
    const std::string_view name = anim::chunk_kind_name(member, run.type);
    // A type without a name is shown by its number, as in "type 99".
    text.append(name.empty() ? "type " + std::to_string(run.type) : std::string(name));
    if (run.count > 1) text.append(" x").append(std::to_string(run.count));
  }
  if (kinds.more()) text.append(" ...");
  return text;
}

std::string frame_row(const anim::FrameInfo& frame, anim::Member member) {
  // These widths must stay equal to those in table_heads(), or the figures no longer stand under
  // their heads.
  std::string row = column(frame.index, 6) + column(frame.offset, 11) +
                    column(frame.chunk_count, 8) + column(frame.length, 10) +
                    column(frame.pixels_changed, 9);
  const std::string kinds = chunk_kinds_text(member, frame.chunk_kinds);
  // Skipped for a frame without chunks, so its row has no trailing spaces.
  if (!kinds.empty()) row.append("  ").append(kinds);
  return row + "\n";
}

}  // namespace zoetra::share
