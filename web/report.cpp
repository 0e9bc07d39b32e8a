#include "web/report.h"

#include <iomanip>
#include <memory>
#include <sstream>

#include "common/canvas.h"

namespace zoetra::web {

namespace {

std::string fault_text(std::string_view name, const anim::ReadFault& fault) {
  return std::string(name) + ": invalid at byte " + std::to_string(fault.offset) + ": " +
         fault.reason;
}

}  // namespace

Report report_animation(std::string_view name, std::span<const std::uint8_t> file) {
  Report report;
  std::ostringstream info;
  anim::AnimationReader reader(file);
  report.fault = reader.read_header();
  if (!report.fault) {
    const anim::FileHeader& header = reader.header();
    info << "file        " << name << "\n"
         << "length      " << file.size() << " bytes\n"
         << "frames      " << reader.frames_total() << " (key frame and " << header.frame_count
         << (header.frame_count == 1 ? " delta frame" : " delta frames") << ")\n"
         << "speed       " << header.speed << "\n"
         << "size total  " << header.size_total << " packet bytes\n"
         << "geometry    " << header.width << " x " << header.height << ", " << header.depth
         << " bits per pixel\n"
         << "\n"
         << std::setw(6) << "frame" << std::setw(11) << "offset" << std::setw(8) << "chunks"
         << std::setw(10) << "bytes" << std::setw(9) << "changed"
         << "\n";
    const auto canvas = std::make_unique<FrameCanvas>();
    while (!report.fault && !reader.at_end()) {
      anim::FrameInfo frame;
      report.fault = reader.next_frame(*canvas, &frame);
      if (report.fault) break;
      info << std::setw(6) << frame.index << std::setw(11) << frame.offset << std::setw(8)
           << frame.chunk_count << std::setw(10) << frame.length << std::setw(9)
           << frame.pixels_changed << "\n";
    }
    if (!report.fault) report.fault = reader.finish();
  }
  if (report.fault) {
    report.verdict = fault_text(name, *report.fault);
    info << "zoetra-view: " << report.verdict << "\n";
  } else {
    const std::size_t frames = reader.frames_total();
    report.verdict = std::string(name) + ": valid, " + std::to_string(frames) +
                     (frames == 1 ? " frame" : " frames");
  }
  report.info = info.str();
  return report;
}

}  // namespace zoetra::web
