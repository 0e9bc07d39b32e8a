// check FILE...: each file walked whole, and one verdict a file.
#include <filesystem>
#include <string>

#include "share/report.h"
#include "view/animation_file.h"
#include "view/commands.h"
#include "view/file_io.h"

namespace zoetra::view {

namespace {

// A bad file does not end the run. The status only ever moves from kExitOk to kExitFailure, so of
// three files with a damaged second one, all three get their verdict and the result is still a
// failure.
int run_check(const Arguments& args, const Streams& streams) {
  int status = kExitOk;
  for (const std::string_view path : args.positional()) {
    const auto file = read_whole_file(std::filesystem::path(path));
    if (!file) {
      // Verdicts already written are pushed out first, so that they come before this message when
      // both streams go to the same terminal.
      streams.out.flush();
      status = report(streams, file.error());
      continue;
    }
    const auto checked = check_bytes(*file, path, streams.progress, "check " + std::string(path));
    if (checked) {
      streams.out << share::valid_verdict(path, checked->frames) << "\n";
      if (checked->last_frame_lacks_pad_byte) {
        // Keeps the note below the verdict it belongs to when the streams are shown together.
        streams.out.flush();
        print_line(streams.err, share::pad_byte_note(path));
      }
    } else {
      // A fault in the file is this command's result and goes to standard output like a valid
      // verdict; a file that could not be read is reported on standard error instead.
      streams.out << checked.error().message << "\n";
      status = kExitFailure;
    }
  }
  return status;
}

}  // namespace

// With last_repeats the parser demands at least one FILE, so run_check never sees an empty list.
// The row names no options, so a file whose name starts with a dash must follow "--".
constinit const CommandSpec kCheckCommand{
    .name = "check",
    .positional = {"FILE"},
    .last_repeats = true,
    .summary = "check each file and name its first fault",
    .details =
        "Walks each animation file frame by frame and decodes it, checking its\n"
        "structure on the way: every header field, each chunk's type, size and\n"
        "block, the frame and packet counts, that every packet decodes within its\n"
        "block, that the file ends after its last frame and that the size total\n"
        "matches the packets. Pixel values carry no checksum: a changed colour that\n"
        "keeps the structure intact is not noticed. Prints one line per file:\n"
        "  FILE: valid, N frames\n"
        "  FILE: invalid at byte OFFSET: REASON     (the first fault found)\n"
        "N counts every frame in the file: the key frame, the delta frames and the\n"
        "closing frame (of an FLI or FLC file: its frames and the ring frame). A file\n"
        "of the family that is laid out well but not read says why instead:\n"
        "  FILE: not supported: REASON      (a depth other than 8, or 15 for FLC)\n"
        "  FILE: too large: REASON          (over 16384 a side or 512 MB)\n"
        "A last frame whose size counts a pad byte that the file leaves out (some\n"
        "programs write files so) is read, and a note on standard error says so.\n"
        "A picture or a video is named, with the way on:\n"
        "  FILE: a PNG picture, not an animation: make one with zoetra\n"
        "  FILE: an MP4 video: zoetra-view reads FLI, FLC and zoetra's files;\n"
        "        zoetra-view export FILE OUT.flc makes an FLC of it\n"
        "\n"
        "Exit status: 0 when every file is valid, 1 otherwise, 2 on a wrong command line.\n",
    .run = run_check,
};

}  // namespace zoetra::view
