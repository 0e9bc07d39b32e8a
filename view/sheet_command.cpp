// sheet FILE OUT.png: every frame as a numbered thumbnail on one picture.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "anim/frame_image.h"
#include "anim/reader.h"
#include "common/counted.h"
#include "share/png_writer.h"
#include "view/animation_file.h"
#include "view/commands.h"
#include "view/file_io.h"
#include "view/png_output.h"
#include "view/progress.h"
#include "view/sheet.h"
#include "view/threads.h"

namespace zoetra::view {

namespace {

// Draws the sheet into `target`, a replacing file: an earlier sheet stays
// whole until the new one is complete, and is kept when `sound` fails on
// the survey the drawing's walk made of the file; a device is written as it
// stands.
Status write_sheet(const OpenAnimation& animation, const SheetLayout& layout,
                   const std::filesystem::path& target, const Streams& streams,
                   const std::function<Status(const std::optional<Survey>&)>& sound = {}) {
  auto file = create_output(target, Links::follow);
  if (!file) return file.error();
  // One large picture: its bands are deflated on as many threads as there
  // are processors.
  share::PngWriter png = png_into(**file, processors());
  SheetRenderer sheet(layout, png);
  Status drawn = sheet.begin();
  std::size_t added = 0;
  Progress progress(streams.progress, "sheet", layout.frames);
  std::optional<Survey> survey;
  Status walked = walk_frames(
      animation, progress,
      [&](const anim::FrameImage& picture, const anim::FrameInfo&) {
        if (drawn) drawn = sheet.add_frame(picture);
        if (drawn) ++added;
        return drawn;
      },
      &survey);
  progress.clear();
  if (sound) {
    if (Status found = sound(survey); !found) return found;
  }
  // Salvaging, the walk ends at the fault already named, after the frames
  // the sheet was laid out for.
  if (!walked && drawn && added == layout.frames) walked = {};
  if (drawn && walked) drawn = sheet.end();
  if (!drawn) return picture_failed(**file, target, drawn);
  if (!walked) return walked;
  return commit_output(**file, target);
}

void print_sheet_written(const Streams& streams, const std::filesystem::path& target,
                         const SheetLayout& layout) {
  streams.out << "wrote " << target.string() << ": " << layout.width << " x " << layout.height
              << " pixels, " << counted(layout.frames, "frame") << " in "
              << counted(static_cast<std::uint64_t>(layout.columns), "column") << "\n";
}

int run_sheet(const Arguments& args, const Streams& streams) {
  const std::string_view path = args[0];
  const std::filesystem::path target(args[1]);

  auto animation = open_animation(path);
  if (!animation) return report(streams, animation.error());
  const bool salvage = args.given("--salvage");
  const int scale = args.count("--scale", kDefaultScale);
  const int columns = args.count("--columns", 0);
  // A sheet too large is refused before the file is walked, where the
  // frame count is known up front.
  if (!salvage) {
    if (const auto planned = plan_sheet(animation->header.frames_expected(), scale, columns,
                                        animation->header.width, animation->header.height);
        !planned) {
      return report(streams, Error{"cannot draw the sheet: " + planned.error().message});
    }
  }
  const auto itself = [&] {
    std::error_code ignored;
    return std::filesystem::equivalent(path, target, ignored);
  };
  // A file that proves sound, as nearly every one does, is checked by the
  // drawing's own walk; the sheet takes its place only once the walk has
  // found no fault. A device takes the bytes as they come, so it waits for
  // a check of its own first, as does a file that is being salvaged.
  std::optional<Result<UsableFrames>> checked;
  const TargetKind kind = target_kind(target.string(), Links::follow);
  const auto expected = plan_sheet(animation->header.frames_expected(), scale, columns,
                                   animation->header.width, animation->header.height);
  if (!salvage && expected && !itself() &&
      (kind == TargetKind::missing || kind == TargetKind::regular)) {
    bool as_laid_out = false;
    const Status written = write_sheet(
        *animation, *expected, target, streams, [&](const std::optional<Survey>& survey) {
          // Ended early by a failure to draw: the check first, as below.
          if (!survey) return Status{Error{"not checked"}};
          checked = usable_frames(*survey, animation->path, false, "drawing", streams.err);
          as_laid_out = *checked && (*checked)->frames == expected->frames;
          return as_laid_out ? Status{} : Status{Error{"not as laid out"}};
        });
    if (as_laid_out) {
      if (!written) return report(streams, written.error());
      print_sheet_written(streams, target, *expected);
      return kExitOk;
    }
    // Damaged, of fewer frames than its header says (a family file without
    // its ring frame), or not drawn: the check's verdict, as below.
  }
  const auto usable =
      checked ? *checked
              : usable_frames(*animation, salvage, "drawing", streams.progress, streams.err);
  if (!usable) return report(streams, usable.error());
  const auto layout =
      plan_sheet(usable->frames, scale, columns, animation->header.width, animation->header.height);
  if (!layout) return report(streams, Error{"cannot draw the sheet: " + layout.error().message});
  if (itself()) {
    return report(streams,
                  Error{"cannot write '" + target.string() + "': it is the animation itself"});
  }
  if (Status written = write_sheet(*animation, *layout, target, streams); !written) {
    return report(streams, written.error());
  }
  print_sheet_written(streams, target, *layout);
  return kExitOk;
}

}  // namespace

constinit const CommandSpec kSheetCommand{
    .name = "sheet",
    .positional = {"FILE", "OUT.png"},
    .options = {count_option("--columns", "N", 1, 1 << 16),
                count_option("--scale", "K", 1, kMaxScale), flag_option("--salvage")},
    .summary = "draw all frames as numbered thumbnails",
    .details =
        "Draws all frames as thumbnails on one PNG contact sheet, numbered from 0\n"
        "in the order they play.\n"
        "\n"
        "  --columns N    thumbnails per row (default: a roughly square sheet)\n"
        "  --scale K      thumbnails 1/K of the picture on each side, K from 1 to 160\n"
        "                 (default 4: 160 x 120 pixels)\n"
        "  --salvage      draw the frames before a damaged file's first fault\n"
        "                 instead, naming the fault on standard error\n"
        "\n"
        "A sheet is at most 16384 pixels on a side; a larger one is refused with a\n"
        "scale that would fit.\n"
        "\n"
        "Exit status: 0 on success, 1 when the file is damaged or cannot be read,\n"
        "the sheet would be too large or cannot be written, 2 on a wrong command line.\n",
    .run = run_sheet,
};

}  // namespace zoetra::view
