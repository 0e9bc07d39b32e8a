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
#include "share/aspect.h"
#include "share/playback.h"
#include "view/command_line.h"

namespace zoetra::view {

inline constexpr int kMaxPlayScale = 8;

struct PlayOptions {
  std::string path;
  std::optional<double> fps;  // overrides the file's speed
  std::optional<int> scale;   // default: the largest that fits the display
  bool fullscreen = false;
  share::Aspect aspect = share::Aspect::square;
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
  share::Aspect aspect = share::Aspect::square;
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
WindowResult play_in_window(anim::FrameCursor& cursor, const share::PlaybackSettings& settings,
                            const WindowOptions& options, const Streams& streams);

// "MOVIE.FLI - frame 12 of 25", and " (paused)" while paused.
std::string window_title(std::string_view name, std::size_t frame, std::size_t frames, bool paused);

// "shown 25 frames in 1.667 s: 15.00 frames a second, 0 late"
std::string stats_text(const PlayStats& stats);

int run_play(const PlayOptions& options, const Streams& streams);

}  // namespace zoetra::view
