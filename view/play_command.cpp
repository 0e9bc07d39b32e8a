#include <charconv>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "anim/timing.h"
#include "view/file_io.h"
#include "view/play.h"

namespace zoetra::view {

const std::string_view kPlayHelp =
    "Usage: zoetra-view play FILE [--fps F] [--scale N] [--fullscreen] [--start K]\n"
    "                        [--paused] [--once] [--salvage] [--stats]\n"
    "\n"
    "Plays the animation in a window, looping: the key frame once, then frame 1\n"
    "after the closing frame, forever. The file's speed is the time from one\n"
    "frame to the next in milliseconds (speed 0: 60 frames a second). The file\n"
    "is checked first; a damaged file is refused before a window opens.\n"
    "\n"
    "  --fps F        frames a second, 0.1 to 1000, instead of the file's speed\n"
    "  --scale N      window of 640 x 480 times N, 1 to 8 (default: the largest\n"
    "                 that fits the display)\n"
    "  --fullscreen   fill the screen\n"
    "  --start K      open at frame K\n"
    "  --paused       open paused\n"
    "  --once         play to the closing frame and end\n"
    "  --salvage      play a damaged file's frames before its first fault\n"
    "  --stats        print the frames shown, the time, the mean rate and the\n"
    "                 late frames at the end\n"
    "\n"
    "Keys: Space pause and resume; Right or . and Left or , one frame on or\n"
    "back while paused; Home back to frame 0; + and - double and halve the\n"
    "rate; F or F11 full screen; 1 to 8 the scale; Q, Esc or closing the window\n"
    "end the program.\n"
    "\n"
    "Exit status: 0 when the user ends it or --once is done; 1 when the file is\n"
    "damaged or cannot be read, or there is no display; 2 on a wrong command line.\n";

namespace {

int play_usage(const Console& console, std::string_view message) {
  console.err << "zoetra-view: " << message << "\n"
              << "Run 'zoetra-view play --help' for usage.\n";
  return kExitUsage;
}

std::string fault_line(std::string_view file, const anim::ReadFault& fault) {
  return "zoetra-view: " + std::string(file) + ": invalid at byte " + std::to_string(fault.offset) +
         ": " + fault.reason;
}

template <typename T>
std::optional<T> parse_number(std::string_view text, T low, T high) {
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || !(value >= low && value <= high)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::string window_title(std::string_view name, std::size_t frame, std::size_t frames,
                         bool paused) {
  std::string title(name);
  title += " - frame " + std::to_string(frame) + " of " + std::to_string(frames);
  if (paused) title += " (paused)";
  return title;
}

std::string stats_text(const PlayStats& stats) {
  char text[160];
  const double rate = stats.seconds > 0 ? static_cast<double>(stats.shown) / stats.seconds : 0.0;
  std::snprintf(text, sizeof text, "shown %zu %s in %.3f s: %.1f frames a second, %zu late",
                stats.shown, stats.shown == 1 ? "frame" : "frames", stats.seconds, rate,
                stats.late);
  return text;
}

int run_play(const PlayOptions& options, const Console& console) {
  if (!player_built()) {
    console.err << "zoetra-view: play: zoetra-view was built without a player (SDL2 was not "
                   "found)\n";
    return kExitFailure;
  }
  const FileBytes file = read_whole_file(std::filesystem::path(options.path));
  if (!file.ok()) {
    console.err << "zoetra-view: " << file.error << "\n";
    return kExitFailure;
  }
  anim::OpenedCursor opened = anim::FrameCursor::open(file.bytes);
  if (opened.fault) {
    if (!options.salvage || !opened.cursor) {
      console.err << fault_line(options.path, *opened.fault) << "\n";
      return kExitFailure;
    }
    const std::size_t good = opened.cursor->frames();
    console.err << fault_line(options.path, *opened.fault) << " (playing the "
                << (good == 1 ? std::string("frame") : std::to_string(good) + " frames")
                << " before it)\n";
  }
  anim::FrameCursor& cursor = *opened.cursor;
  if (options.start >= cursor.frames()) {
    return play_usage(console, "--start " + std::to_string(options.start) +
                                   " is past the last frame, " +
                                   std::to_string(cursor.frames() - 1));
  }

  anim::PlaybackSettings settings;
  settings.frames = cursor.frames();
  // Only a whole file ends with the frame that leads back to the first picture.
  settings.closes_loop = cursor.frames() == cursor.frames_in_file();
  settings.rate = options.fps.value_or(anim::frame_rate(cursor.header().speed));
  settings.start = options.start;
  settings.paused = options.paused;
  settings.once = options.once;

  WindowOptions window;
  window.title = std::filesystem::path(options.path).filename().string();
  window.scale = options.scale;
  window.fullscreen = options.fullscreen;
  const WindowResult result = play_in_window(cursor, settings, window, console);
  if (result.status == kExitOk && options.stats) console.out << stats_text(result.stats) << "\n";
  return result.status;
}

int play_command(std::span<const std::string_view> args, const Console& console) {
  PlayOptions options;
  std::optional<std::string_view> path;
  bool options_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      if (path) return play_usage(console, "play takes one FILE");
      path = arg;
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      console.out << kPlayHelp;
      return kExitOk;
    }
    std::string_view name = arg;
    std::optional<std::string_view> value;
    if (const auto eq = arg.find('='); eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    bool* flag = name == "--fullscreen" ? &options.fullscreen
                 : name == "--paused"   ? &options.paused
                 : name == "--once"     ? &options.once
                 : name == "--salvage"  ? &options.salvage
                 : name == "--stats"    ? &options.stats
                                        : nullptr;
    if (flag != nullptr) {
      if (value) return play_usage(console, "option '" + std::string(name) + "' takes no value");
      *flag = true;
      continue;
    }
    if (name != "--fps" && name != "--scale" && name != "--start") {
      return play_usage(console, "unknown option '" + std::string(name) + "'");
    }
    if (!value) {
      if (i + 1 == args.size()) {
        return play_usage(console, "option '" + std::string(name) + "' needs a value");
      }
      value = args[++i];
    }
    if (name == "--fps") {
      options.fps = parse_number(*value, anim::kMinFrameRate, anim::kMaxFrameRate);
      if (!options.fps) return play_usage(console, "--fps takes a number from 0.1 to 1000");
    } else if (name == "--scale") {
      options.scale = parse_number(*value, 1, kMaxPlayScale);
      if (!options.scale) {
        return play_usage(console,
                          "--scale takes a number from 1 to " + std::to_string(kMaxPlayScale));
      }
    } else {
      const auto start = parse_number<std::size_t>(*value, 0, anim::kMaxFrameCount + 1);
      if (!start) return play_usage(console, "--start takes a frame number");
      options.start = *start;
    }
  }
  if (!path) return play_usage(console, "play needs a FILE");
  options.path = std::string(*path);
  return run_play(options, console);
}

}  // namespace zoetra::view
