/*
 * Formats the reader's findings as plain text. The verdicts are single lines without a line break,
 * while the summary and the rows end their own lines, so a caller prints summary_text once and
 * then one frame_row a frame below it. Nothing is kept between calls.
 */
#include "anim/report.h"

#include <cstdio>

#include "anim/timing.h"
#include "common/counted.h"

namespace zoetra::anim {

namespace {

// Right-aligned in `width` columns, as the table's columns are.
std::string column(std::uint64_t value, int width) {
  // A 64-bit value has at most 20 digits and the widths used here reach 11, so 32 bytes hold the
  // text and its terminator.
  char text[32];
  std::snprintf(text, sizeof text, "%*llu", width, static_cast<unsigned long long>(value));
  return text;
}

// The length is compared before the subtraction because the sizes are unsigned: a head longer than
// the column would wrap to a huge pad. Such a head goes out whole, without padding.
std::string column(std::string_view head, int width) {
  std::string text(head.size() < static_cast<std::size_t>(width) ? width - head.size() : 0, ' ');
  return text.append(head);
}

}  // namespace

std::string valid_verdict(std::string_view name, std::size_t frames) {
  return std::string(name) + ": valid, " + counted(frames, "frame");
}

std::string fault_verdict(std::string_view name, const ReadFault& fault) {
  switch (fault.kind()) {
    case FaultKind::not_supported:
      return std::string(name) + ": not supported: " + fault.reason();
    case FaultKind::too_large:
      return std::string(name) + ": too large: " + fault.reason();
    case FaultKind::invalid:
      break;
  }
  // Only this kind names the byte offset; the two returned above give the reason alone.
  return std::string(name) + ": invalid at byte " + std::to_string(fault.offset) + ": " +
         fault.reason();
}

// Rates to a tenth, ".0" left off.
std::string speed_text(Speed speed) {
  char number[32];
  std::snprintf(number, sizeof number, "%.1f", frame_rate(speed));
  std::string rate = number;
  if (rate.ends_with(".0")) rate.resize(rate.size() - 2);
  if (speed.count == 0) return "0 (no wait: shown at " + rate + " frames a second)";
  // Speed 40 reads "40 (40 ms a frame, 25 frames a second)". The singular is chosen from the
  // rounded text, so it agrees with the number shown.
  return std::to_string(speed.count) + " (" + std::to_string(speed.count) + " ms a frame, " + rate +
         (rate == "1" ? " frame" : " frames") + " a second)";
}

std::string summary_text(std::string_view name, std::size_t file_bytes, const AnimationHeader& read,
                         std::size_t frames_total) {
  const FileHeader& header = read.own;
  std::string text;
  text.append("file        ").append(name).append("\n");
  text.append("length      ").append(counted(file_bytes, "byte")).append("\n");
  text.append("frames      ")
      .append(std::to_string(frames_total))
      .append(" (key frame and ")
      .append(counted(header.frame_count, "delta frame"))
      .append(")\n");
  text.append("speed       ").append(speed_text(read.speed)).append("\n");
  text.append("size total  ").append(counted(header.size_total, "packet byte")).append("\n");
  text.append("geometry    ")
      .append(std::to_string(header.width))
      .append(" x ")
      .append(std::to_string(header.height))
      .append(", ")
      .append(std::to_string(header.depth))
      .append(" bits per pixel\n\n");
  text.append(column("frame", 6))
      .append(column("offset", 11))
      .append(column("chunks", 8))
      .append(column("bytes", 10))
      .append(column("changed", 9))
      .append("\n");
  return text;
}

// The widths 6, 11, 8, 10 and 9 repeat those of the headings in summary_text; change both together
// or the columns part.
std::string frame_row(const FrameInfo& frame) {
  return column(frame.index, 6) + column(frame.offset, 11) + column(frame.chunk_count, 8) +
         column(frame.length, 10) + column(frame.pixels_changed, 9) + "\n";
}

}  // namespace zoetra::anim
