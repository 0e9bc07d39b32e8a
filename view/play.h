// zoetra-view play: an animation in a window.
//
// The command itself (reading and checking the file, the options, the
// statistics) needs no window system; the window lives in play_window.cpp,
// built only when SDL2 is found.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "anim/frame_cursor.h"
#include "anim/playback.h"
#include "view/commands.h"

namespace zoetra::view {

inline constexpr int kMaxPlayScale = 8;

struct PlayOptions {
  std::string path;
  std::optional<double> fps;  // overrides the file's speed
  std::optional<int> scale;   // default: the largest that fits the display
  bool fullscreen = false;
  std::size_t start = 0;
  bool paused = false;
  bool once = false;
  bool salvage = false;  // play the frames before the first fault
  bool stats = false;
};

struct WindowOptions {
  std::string title;  // the file's name
  std::optional<int> scale;
  bool fullscreen = false;
};

struct PlayStats {
  std::size_t shown = 0;  // frames put on the screen
  double seconds = 0;     // from the first frame to the end
  std::size_t late = 0;   // frames passed over
};

struct WindowResult {
  int status = kExitOk;
  PlayStats stats;
};

// False when this build has no player.
bool player_built();

// Plays until the user ends it or, with `once`, the last frame's time is
// over. Reports a missing display (or any window failure) on streams.err
// with status 1.
WindowResult play_in_window(anim::FrameCursor& cursor, const anim::PlaybackSettings& settings,
                            const WindowOptions& options, const Streams& streams);

// "MOVIE.FLI - frame 12 of 25", and " (paused)" while paused.
std::string window_title(std::string_view name, std::size_t frame, std::size_t frames, bool paused);

// "shown 25 frames in 1.667 s: 15.00 frames a second, 0 late"
std::string stats_text(const PlayStats& stats);

int run_play(const PlayOptions& options, const Streams& streams);

// The command's body, from its row in the command table.
int run_play_command(const Arguments& args, const Streams& streams);

inline constexpr std::string_view kPlayDetails =
    "Plays the animation in a window, looping: the key frame once, then frame 1\n"
    "after the closing frame, forever. The file's speed is the time from one\n"
    "frame to the next in milliseconds, in 1/70 s for FLI files (speed 0: 60\n"
    "frames a second). FLI and FLC files play at their own size, from the ring\n"
    "frame back to frame 1, or from their last frame to frame 0 without one. The\n"
    "file is checked first; a damaged file is refused before a window opens.\n"
    "\n"
    "  --fps F        frames a second, 0.1 to 1000, instead of the file's speed\n"
    "  --scale N      a window of the picture's size (640 x 480 for zoetra's\n"
    "                 files) times N, 1 to 8 (default: the\n"
    "                 largest that fits the display)\n"
    "  --fullscreen   fill the screen\n"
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

}  // namespace zoetra::view
