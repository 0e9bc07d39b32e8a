// info FILE: the file's header and a table of its frames.
#include <ostream>
#include <string>

#include "anim/reader.h"
#include "share/report.h"
#include "view/animation_file.h"
#include "view/commands.h"
#include "view/progress.h"

namespace zoetra::view {

namespace {

// A family file's summary needs the frame count found by the walk, so its rows are gathered and
// printed after it. For the program's own files the count comes from the header, so the summary
// goes out first and the rows follow as the walk reaches them. On both ways a fault leaves the
// rows before it in the output.
int run_info(const Arguments& args, const Streams& streams) {
  const std::string_view path = args[0];
  auto animation = open_animation(path);
  if (!animation) return report(streams, animation.error());
  const anim::AnimationHeader& header = animation->header;
  std::ostream& out = streams.out;
  if (header.member != anim::Member::own) {
    // Whether a family file has its ring frame shows only once it is
    // walked: the table waits for the walk.
    std::string rows;
    const anim::WalkResult walked = anim::walk_animation(
        animation->bytes, [&](const anim::FrameImage&, const anim::FrameInfo& info) {
          rows += share::frame_row(info, header.member);
          return true;
        });
    // Written before the status is looked at, so a damaged file still shows its frames up to the
    // fault.
    out << share::summary_text(path, animation->bytes.size(), header, walked.frames_in_file)
        << rows;
    if (!walked.status) {
      // The message goes to another stream; without the flush it could show up ahead of the table
      // on a terminal that takes both.
      out.flush();
      return report(streams, fault_error(path, walked.status.error()));
    }
    // Only a note on the error stream: the file still counts as valid and the exit status stays 0.
    if (walked.last_frame_lacks_pad_byte) {
      out.flush();
      print_line(streams.err, share::pad_byte_note(path));
    }
    return kExitOk;
  }
  // Uses the count the header promises, since the walk has not begun; if the walk then stops at a
  // fault, fewer rows follow than this count says.
  out << share::summary_text(path, animation->bytes.size(), header, header.frames_expected());

  // The table itself shows how far the walk has come.
  Progress silent(nullptr, "info", 0);
  const Status walked =
      walk_frames(*animation, silent, [&](const anim::FrameImage&, const anim::FrameInfo& info) {
        out << share::frame_row(info, header.member);
        return Status{};
      });
  if (!walked) {
    // Brings out the rows printed so far before the error message, as above.
    out.flush();
    return report(streams, walked.error());
  }
  return kExitOk;
}

}  // namespace

// constinit guarantees that no code has to run at start to build this object, so other static
// objects may refer to it in whatever order they are set up. The single positional is the args[0]
// that run_info() reads.
constinit const CommandSpec kInfoCommand{
    .name = "info",
    .positional = {"FILE"},
    .summary = "show the file header and a table of frames",
    .details =
        "Shows the file header (frame count, speed, size total, geometry), the\n"
        "file's length and a table of frames: index, byte offset of the frame\n"
        "header, chunks, bytes (header included), pixels changed since the frame\n"
        "before (for the key frame: since a black picture) and the kinds of its\n"
        "chunks in their order (KEY and DELTA; of FLI and FLC files COLOR_256,\n"
        "COLOR_64, BLACK, BRUN, LC, SS2, COPY, PSTAMP, and DTA_BRUN, DTA_COPY,\n"
        "DTA_LC in 15-bit FLC files; \"x3\" for three alike in a row). For FLI and\n"
        "FLC files: the member, geometry, depth and speed instead, and the aspect\n"
        "the size likely had (320 x 200 and 640 x 400 were drawn for 4:3 screens\n"
        "with tall pixels: sheet, play and export show them so with --aspect auto).\n"
        "A picture or a video is named as check names it.\n"
        "\n"
        "The speed is the time from one frame to the next in milliseconds (FLI:\n"
        "in 1/70 s), shown with the frame rate it gives; speed 0 asks for no wait\n"
        "and is shown at 60 frames a second.\n"
        "\n"
        "Exit status: 0 for a valid file; 1 when it is damaged (the table stops at\n"
        "the fault) or cannot be read; 2 on a wrong command line.\n",
    .run = run_info,
};

}  // namespace zoetra::view
