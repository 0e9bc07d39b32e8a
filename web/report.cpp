/*
 * Builds the page's report on a file in memory from one walk over its frames. The walk collects a
 * table row per frame, and its result then decides the verdict, the table's heading and any error
 * line. A file without a readable header is tested for being a picture or a video instead, and
 * only then can it get a note.
 */
#include "web/report.h"

#include <optional>

#include "share/file_kind.h"
#include "share/report.h"
#include "targa/targa.h"

namespace zoetra::web {

std::string not_an_animation_note(std::span<const std::uint8_t> file) {
  const std::optional<share::FileKind> kind = share::file_kind(file);
  if (!kind && !targa::looks_like_targa(file)) return {};
  // A missing kind here means the bytes look like Targa, as the line above returned for the rest;
  // past this branch `kind` holds a value.
  if (!kind || *kind == share::FileKind::png) {
    return "In this page, Make one from pictures turns pictures like it into an animation.";
  }
  if (share::is_picture(*kind) || *kind == share::FileKind::webp) {
    return "In this page, Make one from pictures reads Targa and PNG pictures.";
  }
  return "This page plays FLI, FLC and zoetra's files; a browser plays this one as it is.";
}

Report report_animation(std::string_view name, std::span<const std::uint8_t> file) {
  Report report;
  std::string rows;
  // The rows are named as the file's member names its chunks.
  const auto read = anim::read_header(file);
  const anim::Member member = read ? read->member : anim::Member::own;
  // Rows gather first because the summary above them needs the frame count, known only after the
  // walk.
  const anim::WalkResult walked =
      anim::walk_animation(file, [&](const anim::FrameImage&, const anim::FrameInfo& frame) {
        rows += share::frame_row(frame, member);
        return true;
      });
  std::optional<std::string> other;  // check's verdict on a picture or a video
  if (walked.header) {
    report.info =
        share::summary_text(name, file.size(), *walked.header, walked.frames_in_file) + rows;
  } else {
    other =
        share::other_file_verdict(name, file, walked.status.error(), targa::looks_like_targa(file));
    if (other) report.note = not_an_animation_note(file);
  }
  report.status = walked.status;
  if (!report.status) {
    // A verdict naming another kind of file replaces the plain fault. With a good header `other`
    // is empty, so a damaged animation keeps its rows and gets the fault's line after them.
    report.verdict = other.value_or(share::fault_verdict(name, report.status.error()));
    report.info += "zoetra-view: " + report.verdict + "\n";
  } else {
    report.verdict = share::valid_verdict(name, walked.frames_in_file);
    // As info prints it on its error stream.
    if (walked.last_frame_lacks_pad_byte) {
      report.info += "zoetra-view: " + share::pad_byte_note(name) + "\n";
    }
  }
  return report;
}

}  // namespace zoetra::web
