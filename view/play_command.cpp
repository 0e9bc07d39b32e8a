/*
 * Turns the parsed arguments of play into options, reads and opens the animation, and hands a
 * cursor with its playback and window settings to play_in_window. Whatever can be refused without
 * a window is refused first: a build with no player, an unreadable or damaged file, a start frame
 * out of range. The exit status of whichever step ends the command is returned.
 */
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "anim/timing.h"
#include "view/animation_file.h"
#include "view/file_io.h"
#include "view/play.h"

namespace zoetra::view {

// `frame` is printed as given, and run_play counts from 0: the last of 25 frames reads "frame 24
// of 25".
std::string window_title(std::string_view name, std::size_t frame, std::size_t frames,
                         bool paused) {
  std::string title(name);
  title += " - frame " + std::to_string(frame) + " of " + std::to_string(frames);
  if (paused) title += " (paused)";
  return title;
}

std::string stats_text(const PlayStats& stats) {
  char text[160];
  // A run of no measurable length gives a rate of 0.0 instead of a division by zero.
  const double rate = stats.seconds > 0 ? static_cast<double>(stats.shown) / stats.seconds : 0.0;
  std::snprintf(text, sizeof text, "shown %zu %s in %.3f s: %.1f frames a second, %zu late",
                stats.shown, stats.shown == 1 ? "frame" : "frames", stats.seconds, rate,
                stats.late);
  return text;
}

int run_play(const PlayOptions& options, const Streams& streams) {
  // Asked before the file is read, so a build that cannot play does not load it for nothing.
  if (!player_built()) {
    return report(streams,
                  Error{"play: zoetra-view was built without a player (SDL2 was not found)",
                        Cause::unavailable});
  }
  const auto file = read_whole_file(std::filesystem::path(options.path));
  if (!file) return report(streams, file.error());
  anim::OpenedCursor opened = anim::FrameCursor::open(*file);
  if (opened.fault) {
    const Error error = fault_error(options.path, *opened.fault);
    // A fault ends the command unless salvage was asked for and the open still gave a cursor; only
    // then may the cursor be dereferenced.
    if (!options.salvage || !opened.cursor) return report(streams, error);
    report_salvage(streams.err, error, "playing", opened.cursor->frames());
  }
  anim::FrameCursor& cursor = *opened.cursor;
  // Frames count from 0: of 25, --start 24 is the last accepted and 25 is refused. The count is
  // the cursor's own, also when salvaging.
  if (options.start >= cursor.frames()) {
    return report_usage(streams, "play",
                        "--start " + std::to_string(options.start) + " is past the last frame, " +
                            std::to_string(cursor.frames() - 1));
  }

  anim::PlaybackSettings settings;
  settings.frames = cursor.frames();
  // Only a whole file ends with the frame that leads back to the first picture.
  settings.closes_loop = cursor.closes_loop();
  settings.rate = options.fps.value_or(anim::frame_rate(cursor.header().speed));
  settings.start = options.start;
  settings.paused = options.paused;
  settings.once = options.once;

  WindowOptions window;
  window.title = std::filesystem::path(options.path).filename().string();
  window.scale = options.scale;
  window.fullscreen = options.fullscreen;
  const WindowResult result = play_in_window(cursor, settings, window, streams);
  // A window that failed has no figures worth printing, so its status goes back without the line.
  if (result.status == kExitOk && options.stats) streams.out << stats_text(result.stats) << "\n";
  return result.status;
}

int run_play_command(const Arguments& args, const Streams& streams) {
  PlayOptions options;
  options.path = std::string(args[0]);
  // Set only when given: an empty option is what later selects the file's own speed, and for
  // --scale the largest size that fits.
  if (args.given("--fps")) options.fps = args.decimal("--fps", 0);
  if (args.given("--scale")) options.scale = args.count("--scale", 1);
  options.fullscreen = args.given("--fullscreen");
  options.start = static_cast<std::size_t>(args.count("--start", 0));
  options.paused = args.given("--paused");
  options.once = args.given("--once");
  options.salvage = args.given("--salvage");
  options.stats = args.given("--stats");
  return run_play(options, streams);
}

}  // namespace zoetra::view
