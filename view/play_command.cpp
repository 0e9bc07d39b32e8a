/*
 * Reads an animation, checks it and hands it to the window player, then prints the statistics if
 * asked. run_play_command() turns the command line into PlayOptions and run_play() does the work,
 * so everything that can be refused is refused before play_in_window() is called. The settings for
 * timing and for the window are filled separately from the same options. window_title() and
 * stats_text() only build text and need no window.
 */
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "anim/timing.h"
#include "view/animation_file.h"
#include "view/commands.h"
#include "view/file_io.h"
#include "view/play.h"

namespace zoetra::view {

std::string window_title(std::string_view name, std::size_t frame, std::size_t frames,
                         bool paused) {
  std::string title(name);
  title += " - frame " + std::to_string(frame) + " of " + std::to_string(frames);
  if (paused) title += " (paused)";
  return title;
}

std::string stats_text(const PlayStats& stats) {
  char text[160];
  // A run that ended with no time measured gives a rate of 0.0 instead of a division by zero. 25
  // frames in 1.667 s come out as 15.0.
  const double rate = stats.seconds > 0 ? static_cast<double>(stats.shown) / stats.seconds : 0.0;
  std::snprintf(text, sizeof text, "shown %zu %s in %.3f s: %.1f frames a second, %zu late",
                stats.shown, stats.shown == 1 ? "frame" : "frames", stats.seconds, rate,
                stats.late);
  return text;
}

// The checks run from the cheapest on: whether there is a player at all, then the file, its frames
// and the start frame. Each one ends the command with its own message and status.
int run_play(const PlayOptions& options, const Streams& streams) {
  if (!player_built()) {
    return report(streams,
                  Error{"play: zoetra-view was built without a player (SDL2 was not found)",
                        Cause::unavailable});
  }
  // Declared before the cursor that is opened on these bytes, so it is destroyed after it.
  const auto file = read_whole_file(std::filesystem::path(options.path));
  if (!file) return report(streams, file.error());
  anim::OpenedCursor opened = anim::FrameCursor::open(*file);
  if (!opened.status) {
    const Error error = header_error(options.path, *file, opened.status.error());
    // Salvage needs a cursor in spite of the fault; when open() gave none, there is nothing to
    // play and the fault is reported as without the option.
    if (!options.salvage || !opened.cursor) return report(streams, error);
    report_salvage(streams.err, error, "playing", opened.cursor->frames());
  }
  anim::FrameCursor& cursor = *opened.cursor;
  // Frames count from 0: with 25 of them --start 24 is the last allowed and 25 is refused. This
  // can be tested only here, because the command line is parsed before the file's frame count is
  // known.
  if (options.start >= cursor.frames()) {
    return report_usage(streams, "play",
                        "--start " + std::to_string(options.start) + " is past the last frame, " +
                            std::to_string(cursor.frames() - 1));
  }

  share::PlaybackSettings settings;
  settings.frames = cursor.frames();
  // Only a whole file ends with the frame that leads back to the first picture.
  settings.closes_loop = cursor.closes_loop();
  // A rate given with --fps wins; otherwise the speed in the file's header decides.
  settings.rate = options.fps.value_or(anim::frame_rate(cursor.header().speed));
  settings.start = options.start;
  settings.paused = options.paused;
  settings.once = options.once;

  WindowOptions window;
  window.title = std::filesystem::path(options.path).filename().string();
  // Left empty without --scale, which leaves the choice of size to the window.
  window.scale = options.scale;
  window.fullscreen = options.fullscreen;
  window.aspect = options.aspect;
  const WindowResult result = play_in_window(cursor, settings, window, streams);
  // A window that failed has no run worth measuring, so the figures are printed only after a good
  // end.
  if (result.status == kExitOk && options.stats) streams.out << stats_text(result.stats) << "\n";
  return result.status;
}

namespace {

// --fps and --scale are copied only when given, because an empty value has a meaning of its own in
// PlayOptions: the file's speed, or the largest scale that fits. The fallback values passed to
// decimal() and count() there are never used. --start needs no such test, as leaving it out and
// giving 0 mean the same.
int run_play_command(const Arguments& args, const Streams& streams) {
  PlayOptions options;
  options.path = std::string(args[0]);
  if (args.given("--fps")) options.fps = args.decimal("--fps", 0);
  if (args.given("--scale")) options.scale = args.count("--scale", 1);
  options.fullscreen = args.given("--fullscreen");
  // Taken without a test because kPlayCommand limits the option to three words and the default is
  // one of them. A word added there must be known to parse_aspect() too.
  options.aspect = *share::parse_aspect(args.choice("--aspect", "1:1"));
  options.start = static_cast<std::size_t>(args.count("--start", 0));
  options.paused = args.given("--paused");
  options.once = args.given("--once");
  options.salvage = args.given("--salvage");
  options.stats = args.given("--stats");
  return run_play(options, streams);
}

// The ranges in this text are written by hand, while the checks take theirs from kMinFrameRate,
// kMaxFrameRate and kMaxPlayScale: change them together.
constexpr std::string_view kPlayDetails =
    "Plays the animation in a window, looping: the key frame once, then frame 1\n"
    "after the closing frame, forever. The file's speed is the time from one\n"
    "frame to the next in milliseconds, in 1/70 s for FLI files (speed 0: 60\n"
    "frames a second). FLI and FLC files play at their own size, from the ring\n"
    "frame back to frame 1, or from their last frame to frame 0 without one. The\n"
    "file is checked first; a damaged file is refused before a window opens.\n"
    "\n"
    "  --fps F        frames a second, 0.1 to 1000, instead of the file's speed\n"
    "  --scale N      a window of the picture's size (640 x 480 for zoetra's\n"
    "                 files; 320 x 240 for 320 x 200 at 4:3) times N, 1 to 8\n"
    "                 (default: the largest that fits the display)\n"
    "  --fullscreen   fill the screen\n"
    "  --aspect A     4:3 shows the picture 4:3, 1:1 (the default) keeps pixels\n"
    "                 square, auto takes 4:3 for 320 x 200 and 640 x 400 (drawn\n"
    "                 for 4:3 screens with tall pixels) and 1:1 for the rest; a\n"
    "                 stretched picture is drawn at the window's size through an\n"
    "                 area filter in linear light\n"
    "  --start K      open at frame K\n"
    "  --paused       open paused\n"
    "  --once         play to the closing frame and end\n"
    "  --salvage      play the frames before a damaged file's first fault\n"
    "                 instead, naming the fault on standard error\n"
    "  --stats        at the end, print the frames shown, the time, the mean rate\n"
    "                 and the frames shown late (passed over)\n"
    "\n"
    "Keys: Space pause and resume; Right or . and Left or , one frame on or\n"
    "back while paused; Home back to frame 0; + and - double and halve the\n"
    "rate; F or F11 full screen; 1 to 8 the scale; Q, Esc or closing the\n"
    "window end the program.\n"
    "\n"
    "Exit status: 0 when the user ends it or --once is done; 1 when the file is\n"
    "damaged or cannot be read, or there is no display to play in; 2 on a wrong\n"
    "command line.\n";

}  // namespace

// The option names must match the strings run_play_command() asks for. The upper limit of --start
// is only the most frames a file may have; run_play() tests it against the file at hand.
constinit const CommandSpec kPlayCommand{
    .name = "play",
    .positional = {"FILE"},
    .options = {decimal_option("--fps", "F", share::kMinFrameRate, share::kMaxFrameRate),
                count_option("--scale", "N", 1, kMaxPlayScale), flag_option("--fullscreen"),
                choice_option("--aspect", {"4:3", "1:1", "auto"}),
                count_option("--start", "K", 0, anim::kMaxFrameCount), flag_option("--paused"),
                flag_option("--once"), flag_option("--salvage"), flag_option("--stats")},
    .summary = "play the animation in a window",
    .details = kPlayDetails,
    .run = run_play_command,
};

}  // namespace zoetra::view
