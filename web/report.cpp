#include "web/report.h"

#include "anim/report.h"

namespace zoetra::web {

Report report_animation(std::string_view name, std::span<const std::uint8_t> file) {
  Report report;
  std::string rows;
  const anim::Member member = anim::read_header(file).header.member;
  const anim::WalkResult walked =
      anim::walk_animation(file, [&](const anim::FrameImage&, const anim::FrameInfo& frame) {
        rows += anim::frame_row(frame, member);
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
    // As info prints it on its error stream.
    if (walked.last_frame_lacks_pad_byte) {
      report.info += "zoetra-view: " + anim::pad_byte_note(name) + "\n";
    }
  }
  return report;
}

}  // namespace zoetra::web
