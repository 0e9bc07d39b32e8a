// sheet FILE OUT.png: every frame as a numbered thumbnail on one picture.
#include <algorithm>
#include <cctype>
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

std::string lower_extension(const std::filesystem::path& name) {
  std::string extension = name.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

// Refuses a name that promises another kind of picture than the PNG written,
// suggesting the name with a PNG extension: the one before the wrong
// extension when it is one ("thumbs.png.bak"), otherwise in its place.
std::optional<std::string> wrong_extension(const std::filesystem::path& target) {
  const std::string extension = lower_extension(target);
  if (extension.empty() || extension == ".png") return std::nullopt;
  std::filesystem::path png = target;
  png.replace_extension();
  if (lower_extension(png) != ".png") png += ".png";
  return "sheet writes PNG pictures only: '" + target.string() + "' names another kind (try '" +
         png.string() + "')";
}

int run_sheet(const Arguments& args, const Streams& streams) {
  const std::string_view path = args[0];
  const std::filesystem::path target(args[1]);
  const auto itself = [&] {
    std::error_code ignored;
    return std::filesystem::equivalent(path, target, ignored);
  };
  // The animation named as OUT is refused as such, below.
  if (const auto wrong = wrong_extension(target); wrong && !itself()) {
    return report_usage(streams, "sheet", *wrong);
  }

  auto animation = open_animation(path);
  if (!animation) return report(streams, animation.error());
  const bool salvage = args.given("--salvage");
  const int scale = args.count("--scale", kDefaultScale);
  const int columns = args.count("--columns", 0);
  const share::Aspect aspect = *share::parse_aspect(args.choice("--aspect", "1:1"));
  // A sheet too large is refused before the file is walked, where the
  // frame count is known up front.
  if (!salvage) {
    if (const auto planned = plan_sheet(animation->header.frames_expected(), scale, columns,
                                        animation->header.width, animation->header.height, aspect);
        !planned) {
      return report(streams, Error{"cannot draw the sheet: " + planned.error().message});
    }
  }
  // A file that proves sound, as nearly every one does, is checked by the
  // drawing's own walk; the sheet takes its place only once the walk has
  // found no fault. A device takes the bytes as they come, so it waits for
  // a check of its own first, as does a file that is being salvaged.
  std::optional<Result<UsableFrames>> checked;
  const TargetKind kind = target_kind(target.string(), Links::follow);
  const auto expected = plan_sheet(animation->header.frames_expected(), scale, columns,
                                   animation->header.width, animation->header.height, aspect);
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
  const auto layout = plan_sheet(usable->frames, scale, columns, animation->header.width,
                                 animation->header.height, aspect);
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
                count_option("--scale", "K", 1, kMaxScale),
                choice_option("--aspect", {"4:3", "1:1", "auto"}), flag_option("--salvage")},
    .summary = "draw all frames as numbered thumbnails",
    .details =
        "Draws all frames as thumbnails on one PNG contact sheet, numbered from 0\n"
        "in the order they play.\n"
        "\n"
        "  --columns N    thumbnails per row (default: a roughly square sheet)\n"
        "  --scale K      thumbnails 1/K of the picture on each side, K from 1 to 160\n"
        "                 (default 4: 160 x 120 pixels)\n"
        "  --aspect A     4:3 shows each picture 4:3, 1:1 (the default) keeps pixels\n"
        "                 square, auto takes 4:3 for 320 x 200 and 640 x 400 (drawn\n"
        "                 for 4:3 screens with tall pixels) and 1:1 for the rest;\n"
        "                 a stretched picture's thumbnails go through an area\n"
        "                 filter in linear light (320 x 200 at 4:3, --scale 4: 80 x 60)\n"
        "  --salvage      draw the frames before a damaged file's first fault\n"
        "                 instead, naming the fault on standard error\n"
        "\n"
        "A sheet is at most 16384 pixels on a side; a larger one is refused with a\n"
        "scale that would fit. OUT.png names a PNG picture: a name ending in another\n"
        "extension (.jpg, .gif) is refused, status 2.\n"
        "\n"
        "Exit status: 0 on success, 1 when the file is damaged or cannot be read,\n"
        "the sheet would be too large or cannot be written, 2 on a wrong command line.\n",
    .run = run_sheet,
};

}  // namespace zoetra::view
