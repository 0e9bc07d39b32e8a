#include "web/report.h"

#include <memory>

#include "anim/report.h"
#include "common/canvas.h"

namespace zoetra::web {

Report report_animation(std::string_view name, std::span<const std::uint8_t> file) {
  Report report;
  anim::AnimationReader reader(file);
  report.fault = reader.read_header();
  if (!report.fault) {
    report.info = anim::summary_text(name, file.size(), reader.header(), reader.frames_total());
    const auto canvas = std::make_unique<FrameCanvas>();
    while (!report.fault && !reader.at_end()) {
      anim::FrameInfo frame;
      report.fault = reader.next_frame(*canvas, &frame);
      if (report.fault) break;
      report.info += anim::frame_row(frame);
    }
    if (!report.fault) report.fault = reader.finish();
  }
  if (report.fault) {
    report.verdict = anim::fault_verdict(name, *report.fault);
    report.info += "zoetra-view: " + report.verdict + "\n";
  } else {
    report.verdict = anim::valid_verdict(name, reader.frames_total());
  }
  return report;
}

}  // namespace zoetra::web
