#include "web/report.h"

#include "anim/report.h"

namespace zoetra::web {

Report report_animation(std::string_view name, std::span<const std::uint8_t> file) {
  Report report;
  std::string rows;
  const anim::WalkResult walked =
      anim::walk_animation(file, [&](const anim::FrameImage&, const anim::FrameInfo& frame) {
        rows += anim::frame_row(frame);
        return true;
      });
  if (!walked.header.fault) {
    const anim::AnimationHeader& header = walked.header.header;
    report.info = anim::summary_text(name, file.size(), header, walked.frames_in_file) + rows;
  }
  report.fault = walked.fault;
  if (report.fault) {
    report.verdict = anim::fault_verdict(name, *report.fault);
    report.info += "zoetra-view: " + report.verdict + "\n";
  } else {
    report.verdict = anim::valid_verdict(name, walked.frames_in_file);
  }
  return report;
}

}  // namespace zoetra::web
