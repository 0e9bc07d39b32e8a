#include "view/commands.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "anim/reader.h"
#include "common/canvas.h"
#include "targa/targa_writer.h"
#include "view/file_io.h"
#include "view/play.h"
#include "view/png_writer.h"
#include "view/progress.h"
#include "view/sheet.h"

namespace zoetra::view {

namespace {

constexpr std::string_view kProgram = "zoetra-view";

constexpr std::string_view kMainHelp =
    "Usage: zoetra-view COMMAND [ARGUMENTS]\n"
    "\n"
    "Reads the animation files that zoetra writes.\n"
    "\n"
    "Commands:\n"
    "  check FILE...                     check each file and name its first fault\n"
    "  info FILE                         show the file header and a table of frames\n"
    "  extract FILE DIR [--format png|tga] [--salvage]\n"
    "                                    write every frame as a picture into DIR\n"
    "  sheet FILE OUT.png [--columns N] [--scale K] [--salvage]\n"
    "                                    draw all frames as numbered thumbnails\n"
    "  play FILE [--fps F] [--scale N] [--fullscreen] [--start K] [--paused]\n"
    "            [--once] [--salvage] [--stats]\n"
    "                                    play the animation in a window\n"
    "  help [COMMAND]                    show this text or a command's\n"
    "\n"
    "Run 'zoetra-view COMMAND --help' for the details of a command.\n"
    "\n"
    "Exit status: 0 when all went well; 1 when a file is damaged, cannot be\n"
    "read or its output cannot be written; 2 when the command line is wrong.\n";

constexpr std::string_view kCheckHelp =
    "Usage: zoetra-view check FILE...\n"
    "\n"
    "Walks each animation file frame by frame and decodes it, checking every\n"
    "header, chunk and packet on the way. Prints one line per file:\n"
    "  FILE: valid, N frames\n"
    "  FILE: invalid at byte OFFSET: REASON     (the first fault found)\n"
    "N counts every frame in the file: the key frame, the delta frames and the\n"
    "closing frame.\n"
    "\n"
    "Exit status: 0 when every file is valid, 1 otherwise, 2 on a wrong command line.\n";

constexpr std::string_view kInfoHelp =
    "Usage: zoetra-view info FILE\n"
    "\n"
    "Shows the file header (frame count, speed, size total, geometry), the\n"
    "file's length and a table of frames: index, byte offset of the frame\n"
    "header, chunks, bytes (header included) and pixels changed since the\n"
    "frame before (for the key frame: since a black picture).\n"
    "\n"
    "Exit status: 0 for a valid file; 1 when it is damaged (the table stops at\n"
    "the fault) or cannot be read; 2 on a wrong command line.\n";

constexpr std::string_view kExtractHelp =
    "Usage: zoetra-view extract FILE DIR [--format png|tga] [--salvage]\n"
    "\n"
    "Writes every frame, the key frame and the closing frame included, as\n"
    "DIR/frame0000.png, DIR/frame0001.png and so on (more digits when there\n"
    "are more than 10,000 frames). DIR is created when missing; files of the\n"
    "same names are replaced. The file is checked whole first, so a damaged\n"
    "file gives no pictures.\n"
    "\n"
    "  --format png   8-bit RGB PNG (the default)\n"
    "  --format tga   16-bit true-colour Targa holding the frame's words\n"
    "                 unchanged: converting these frames, all but the last,\n"
    "                 with zoetra (and the same /speed=) gives the file back.\n"
    "  --salvage      write the frames before a damaged file's first fault and\n"
    "                 name the fault on standard error\n"
    "\n"
    "Exit status: 0 on success, 1 when the file is damaged or cannot be read\n"
    "or a picture cannot be written, 2 on a wrong command line.\n";

constexpr std::string_view kSheetHelp =
    "Usage: zoetra-view sheet FILE OUT.png [--columns N] [--scale K] [--salvage]\n"
    "\n"
    "Draws all frames as thumbnails on one PNG contact sheet, numbered from 0\n"
    "in the order they play.\n"
    "\n"
    "  --columns N    thumbnails per row (default: a roughly square sheet)\n"
    "  --scale K      thumbnails 1/K of the picture on each side, K from 1 to 160\n"
    "                 (default 4: 160 x 120 pixels)\n"
    "  --salvage      draw the frames before a damaged file's first fault and\n"
    "                 name the fault on standard error\n"
    "\n"
    "A sheet is at most 16384 pixels on a side; a larger one is refused with a\n"
    "scale that would fit.\n"
    "\n"
    "Exit status: 0 on success, 1 when the file is damaged or cannot be read,\n"
    "the sheet would be too large or cannot be written, 2 on a wrong command line.\n";

struct Arguments {
  std::vector<std::string_view> positional;
  std::map<std::string_view, std::string_view> options;
  bool help = false;
  std::string error;  // a usage error
};

// Options may stand anywhere after the command, as "--name value" or
// "--name=value"; "--" ends them.
Arguments parse_arguments(std::span<const std::string_view> args,
                          std::initializer_list<std::string_view> value_options) {
  Arguments parsed;
  bool options_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      parsed.positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      parsed.help = true;
      continue;
    }
    std::string_view name = arg;
    std::optional<std::string_view> value;
    if (const auto eq = arg.find('='); eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    bool known = false;
    for (const std::string_view option : value_options) known = known || option == name;
    if (!known) {
      parsed.error = "unknown option '" + std::string(name) + "'";
      return parsed;
    }
    if (!value) {
      if (i + 1 == args.size()) {
        parsed.error = "option '" + std::string(name) + "' needs a value";
        return parsed;
      }
      value = args[++i];
    }
    parsed.options[name] = *value;
  }
  return parsed;
}

std::optional<int> parse_count(std::string_view text, int low, int high) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

int usage_error(const Console& console, std::string_view command, std::string_view message) {
  console.err << kProgram << ": " << message << "\n";
  console.err << "Run 'zoetra-view " << command << "--help' for usage.\n";
  return kExitUsage;
}

int failure(const Console& console, std::string_view message) {
  console.err << kProgram << ": " << message << "\n";
  return kExitFailure;
}

std::string fault_text(std::string_view file, const anim::ReadFault& fault) {
  return std::string(file) + ": invalid at byte " + std::to_string(fault.offset) + ": " +
         fault.reason;
}

std::string frames_text(std::size_t frames) {
  return std::to_string(frames) + (frames == 1 ? " frame" : " frames");
}

// Called after each frame is decoded; returns false to stop the walk (having
// reported why).
using FrameVisitor = std::function<bool(const FrameCanvas&, const anim::FrameInfo&)>;

struct Walk {
  std::optional<anim::ReadFault> fault;
  bool stopped = false;
};

// Decodes every frame after the header, then checks the file's end.
Walk walk_frames(anim::AnimationReader& reader, FrameCanvas& canvas, Progress& progress,
                 const FrameVisitor& visit) {
  Walk walk;
  while (!reader.at_end()) {
    anim::FrameInfo info;
    if (auto fault = reader.next_frame(canvas, &info)) {
      walk.fault = std::move(fault);
      return walk;
    }
    progress.update(reader.frames_read());
    if (visit && !visit(canvas, info)) {
      walk.stopped = true;
      return walk;
    }
  }
  walk.fault = reader.finish();
  return walk;
}

// A file read whole and its header checked, ready to be walked.
struct OpenAnimation {
  FileBytes file;
  std::unique_ptr<anim::AnimationReader> reader;
  std::unique_ptr<FrameCanvas> canvas = std::make_unique<FrameCanvas>();
};

// Returns nothing after reporting why the file cannot be used.
std::optional<OpenAnimation> open_animation(std::string_view path, const Console& console) {
  OpenAnimation animation;
  animation.file = read_whole_file(std::filesystem::path(path));
  if (!animation.file.ok()) {
    failure(console, animation.file.error);
    return std::nullopt;
  }
  animation.reader = std::make_unique<anim::AnimationReader>(animation.file.bytes);
  if (auto fault = animation.reader->read_header()) {
    failure(console, fault_text(path, *fault));
    return std::nullopt;
  }
  return animation;
}

// Walks a whole file on a reader of its own, without output, and returns its
// first fault; `frames` receives the frame count its header gives.
std::optional<anim::ReadFault> first_fault(std::span<const std::uint8_t> bytes,
                                           const Console& console, const std::string& label,
                                           std::size_t* frames = nullptr) {
  anim::AnimationReader reader(bytes);
  auto fault = reader.read_header();
  if (frames != nullptr) *frames = reader.frames_total();
  if (fault) return fault;
  auto canvas = std::make_unique<FrameCanvas>();
  Progress progress(console.progress, label, reader.frames_total());
  return walk_frames(reader, *canvas, progress, nullptr).fault;
}

// So that commands which write can refuse a damaged file before writing
// anything, or, salvaging, write only what comes before the first fault.
// Returns the frames to write, or nothing after reporting why there are none.
std::optional<std::size_t> usable_frames(const OpenAnimation& animation, std::string_view path,
                                         bool salvage, std::string_view writing,
                                         const Console& console) {
  anim::AnimationReader reader(animation.file.bytes);
  std::size_t good = 0;
  auto fault = reader.read_header();
  if (!fault) {
    auto canvas = std::make_unique<FrameCanvas>();
    Progress progress(console.progress, "check", reader.frames_total());
    fault = walk_frames(reader, *canvas, progress, [&](const FrameCanvas&, const anim::FrameInfo&) {
              ++good;
              return true;
            }).fault;
  }
  if (!fault) return good;
  if (!salvage || good == 0) {
    failure(console, fault_text(path, *fault));
    return std::nullopt;
  }
  console.err << kProgram << ": " << fault_text(path, *fault) << " (" << writing << " the "
              << (good == 1 ? std::string("frame") : frames_text(good)) << " before it)\n";
  return good;
}

// Takes `flag` out of the options (those before "--"); true when it was there.
bool take_flag(std::span<const std::string_view> args, std::string_view flag,
               std::vector<std::string_view>& rest) {
  bool found = false;
  bool options_done = false;
  for (const std::string_view arg : args) {
    if (!options_done && arg == flag) {
      found = true;
      continue;
    }
    options_done = options_done || arg == "--";
    rest.push_back(arg);
  }
  return found;
}

int run_check(std::span<const std::string_view> args, const Console& console) {
  const Arguments parsed = parse_arguments(args, {});
  if (parsed.help) {
    console.out << kCheckHelp;
    return kExitOk;
  }
  if (!parsed.error.empty()) return usage_error(console, "check ", parsed.error);
  if (parsed.positional.empty()) return usage_error(console, "check ", "check needs a FILE");

  int status = kExitOk;
  for (const std::string_view path : parsed.positional) {
    const FileBytes file = read_whole_file(std::filesystem::path(path));
    if (!file.ok()) {
      console.out.flush();
      failure(console, file.error);
      status = kExitFailure;
      continue;
    }
    std::size_t frames = 0;
    if (auto fault = first_fault(file.bytes, console, "check " + std::string(path), &frames)) {
      console.out << fault_text(path, *fault) << "\n";
      status = kExitFailure;
    } else {
      console.out << path << ": valid, " << frames_text(frames) << "\n";
    }
  }
  return status;
}

int run_info(std::span<const std::string_view> args, const Console& console) {
  const Arguments parsed = parse_arguments(args, {});
  if (parsed.help) {
    console.out << kInfoHelp;
    return kExitOk;
  }
  if (!parsed.error.empty()) return usage_error(console, "info ", parsed.error);
  if (parsed.positional.size() != 1) return usage_error(console, "info ", "info needs one FILE");
  const std::string_view path = parsed.positional[0];

  auto animation = open_animation(path, console);
  if (!animation) return kExitFailure;
  const anim::FileHeader& header = animation->reader->header();
  std::ostream& out = console.out;
  out << "file        " << path << "\n"
      << "length      " << animation->file.bytes.size() << " bytes\n"
      << "frames      " << animation->reader->frames_total() << " (key frame and "
      << header.frame_count << (header.frame_count == 1 ? " delta frame" : " delta frames") << ")\n"
      << "speed       " << header.speed << "\n"
      << "size total  " << header.size_total << " packet bytes\n"
      << "geometry    " << header.width << " x " << header.height << ", " << header.depth
      << " bits per pixel\n"
      << "\n"
      << std::setw(6) << "frame" << std::setw(11) << "offset" << std::setw(8) << "chunks"
      << std::setw(10) << "bytes" << std::setw(9) << "changed"
      << "\n";

  // The table itself shows how far the walk has come.
  Progress silent(nullptr, "info", 0);
  const Walk walk = walk_frames(*animation->reader, *animation->canvas, silent,
                                [&](const FrameCanvas&, const anim::FrameInfo& info) {
                                  out << std::setw(6) << info.index << std::setw(11) << info.offset
                                      << std::setw(8) << info.chunk_count << std::setw(10)
                                      << info.length << std::setw(9) << info.pixels_changed << "\n";
                                  return true;
                                });
  if (walk.fault) {
    out.flush();
    return failure(console, fault_text(path, *walk.fault));
  }
  return kExitOk;
}

// Returns an error message, empty on success.
std::string write_frame_png(const std::filesystem::path& path, const FrameCanvas& canvas) {
  OutputFile file;
  if (std::string error = file.open(path); !error.empty()) return error;
  PngWriter png([&file](std::span<const std::uint8_t> bytes) { return file.write(bytes); });
  std::vector<std::uint8_t> row;
  bool ok = png.begin(kCanvasWidth, kCanvasHeight);
  for (int y = 0; ok && y < kCanvasHeight; ++y) {
    row.clear();
    append_rgb(canvas.row(y), row);
    ok = png.write_row(row);
  }
  ok = ok && png.end();
  std::string error = file.close();
  if (error.empty() && !ok) error = "cannot write '" + path.string() + "': " + png.error();
  return error;
}

int run_extract(std::span<const std::string_view> all_args, const Console& console) {
  std::vector<std::string_view> args;
  const bool salvage = take_flag(all_args, "--salvage", args);
  const Arguments parsed = parse_arguments(args, {"--format"});
  if (parsed.help) {
    console.out << kExtractHelp;
    return kExitOk;
  }
  if (!parsed.error.empty()) return usage_error(console, "extract ", parsed.error);
  if (parsed.positional.size() != 2) {
    return usage_error(console, "extract ", "extract needs a FILE and a DIR");
  }
  PictureFormat format = PictureFormat::png;
  if (const auto it = parsed.options.find("--format"); it != parsed.options.end()) {
    if (it->second == "tga") {
      format = PictureFormat::tga;
    } else if (it->second != "png") {
      return usage_error(console, "extract ",
                         "unknown format '" + std::string(it->second) + "' (png or tga)");
    }
  }
  const std::string_view path = parsed.positional[0];
  const std::filesystem::path dir(parsed.positional[1]);

  auto animation = open_animation(path, console);
  if (!animation) return kExitFailure;
  const auto usable = usable_frames(*animation, path, salvage, "writing", console);
  if (!usable) return kExitFailure;
  if (std::string error = ensure_directory(dir); !error.empty()) return failure(console, error);

  // Names keep the digits of the whole file even when only part is written.
  const std::size_t frames = animation->reader->frames_total();
  std::string write_error;
  Progress progress(console.progress, "extract", frames);
  const Walk walk = walk_frames(
      *animation->reader, *animation->canvas, progress,
      [&](const FrameCanvas& canvas, const anim::FrameInfo& info) {
        const std::filesystem::path target = dir / frame_file_name(info.index, frames, format);
        if (format == PictureFormat::png) {
          write_error = write_frame_png(target, canvas);
        } else {
          write_error = write_whole_file(
              target, targa::encode_targa_hicolor(kCanvasWidth, kCanvasHeight, canvas.pixels));
        }
        return write_error.empty();
      });
  progress.clear();
  if (walk.stopped) return failure(console, write_error);
  // Salvaging, the walk ends at the fault already reported.
  if (walk.fault && !salvage) return failure(console, fault_text(path, *walk.fault));
  console.out << "wrote " << frames_text(*usable) << " to " << dir.string() << " ("
              << frame_file_name(0, frames, format) << " to "
              << frame_file_name(*usable - 1, frames, format) << ")\n";
  return kExitOk;
}

int run_sheet(std::span<const std::string_view> all_args, const Console& console) {
  std::vector<std::string_view> args;
  const bool salvage = take_flag(all_args, "--salvage", args);
  const Arguments parsed = parse_arguments(args, {"--columns", "--scale"});
  if (parsed.help) {
    console.out << kSheetHelp;
    return kExitOk;
  }
  if (!parsed.error.empty()) return usage_error(console, "sheet ", parsed.error);
  if (parsed.positional.size() != 2) {
    return usage_error(console, "sheet ", "sheet needs a FILE and an OUT.png");
  }
  int columns = 0;
  int scale = kDefaultScale;
  if (const auto it = parsed.options.find("--columns"); it != parsed.options.end()) {
    const auto value = parse_count(it->second, 1, 1 << 16);
    if (!value) return usage_error(console, "sheet ", "--columns takes a number from 1 to 65536");
    columns = *value;
  }
  if (const auto it = parsed.options.find("--scale"); it != parsed.options.end()) {
    const auto value = parse_count(it->second, 1, kMaxScale);
    if (!value) {
      return usage_error(console, "sheet ",
                         "--scale takes a number from 1 to " + std::to_string(kMaxScale));
    }
    scale = *value;
  }
  const std::string_view path = parsed.positional[0];
  const std::filesystem::path target(parsed.positional[1]);

  auto animation = open_animation(path, console);
  if (!animation) return kExitFailure;
  std::string why;
  if (!salvage) {
    // A sheet that cannot be drawn is refused before the file is walked.
    if (!plan_sheet(animation->reader->frames_total(), scale, columns, &why)) {
      return failure(console, "cannot draw the sheet: " + why);
    }
  }
  const auto usable = usable_frames(*animation, path, salvage, "drawing", console);
  if (!usable) return kExitFailure;
  const auto layout = plan_sheet(*usable, scale, columns, &why);
  if (!layout) return failure(console, "cannot draw the sheet: " + why);
  if (std::error_code ignored; std::filesystem::equivalent(path, target, ignored)) {
    return failure(console, "cannot write '" + target.string() + "': it is the animation itself");
  }

  OutputFile file;
  if (std::string error = file.open(target); !error.empty()) return failure(console, error);
  PngWriter png([&file](std::span<const std::uint8_t> bytes) { return file.write(bytes); });
  SheetRenderer sheet(*layout, png);
  bool drawn = sheet.begin();
  Progress progress(console.progress, "sheet", layout->frames);
  Walk walk = walk_frames(*animation->reader, *animation->canvas, progress,
                          [&](const FrameCanvas& canvas, const anim::FrameInfo&) {
                            drawn = drawn && sheet.add_frame(canvas);
                            return drawn;
                          });
  progress.clear();
  // Salvaging, the walk ends at the fault already reported.
  if (salvage) walk.fault.reset();
  drawn = drawn && !walk.fault && sheet.end();
  std::string error = file.close();
  if (walk.fault || !drawn || !error.empty()) {
    // Only a file of its own is taken away: OUT.png may name a device or a link.
    std::error_code ignored;
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(target, ignored))) {
      std::filesystem::remove(target, ignored);
    }
    if (walk.fault) return failure(console, fault_text(path, *walk.fault));
    if (error.empty()) error = "cannot write '" + target.string() + "': " + png.error();
    return failure(console, error);
  }
  console.out << "wrote " << target.string() << ": " << layout->width << " x " << layout->height
              << " pixels, " << frames_text(layout->frames) << " in " << layout->columns
              << (layout->columns == 1 ? " column" : " columns") << "\n";
  return kExitOk;
}

struct Command {
  std::string_view name;
  int (*run)(std::span<const std::string_view>, const Console&);
  std::string_view help;
};

const std::array<Command, 5> kCommands = {{
    {"check", run_check, kCheckHelp},
    {"info", run_info, kInfoHelp},
    {"extract", run_extract, kExtractHelp},
    {"sheet", run_sheet, kSheetHelp},
    {"play", play_command, kPlayHelp},
}};

const Command* find_command(std::string_view name) {
  for (const Command& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

}  // namespace

std::string frame_file_name(std::size_t index, std::size_t frames, PictureFormat format) {
  const std::size_t digits = std::max<std::size_t>(4, std::to_string(frames - 1).size());
  std::string number = std::to_string(index);
  number.insert(0, digits - std::min(digits, number.size()), '0');
  return "frame" + number + (format == PictureFormat::png ? ".png" : ".tga");
}

int run_view(std::span<const std::string_view> args, const Console& console) {
  if (args.empty()) {
    console.err << kMainHelp;
    return kExitUsage;
  }
  const std::string_view first = args[0];
  if (first == "--help" || first == "-h") {
    console.out << kMainHelp;
    return kExitOk;
  }
  if (first == "help") {
    if (args.size() == 1) {
      console.out << kMainHelp;
      return kExitOk;
    }
    const Command* command = find_command(args[1]);
    if (command == nullptr)
      return usage_error(console, "", "no command '" + std::string(args[1]) + "'");
    console.out << command->help;
    return kExitOk;
  }
  const Command* command = find_command(first);
  if (command == nullptr) {
    return usage_error(console, "", "no command '" + std::string(first) + "'");
  }
  return command->run(args.subspan(1), console);
}

}  // namespace zoetra::view
