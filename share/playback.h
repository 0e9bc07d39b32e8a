// What a player shows when: the order of frames, the schedule and the
// controls, apart from any window or clock. Times are milliseconds on any
// clock that the caller reads and passes in.
//
// Order: frame 0 (the key frame) is shown once; after the last frame, which
// in a finished file is the closing frame leading back to the first picture,
// playback goes on with frame 1. A file that holds only part of its frames
// starts over from frame 0 instead, since its last frame does not lead back.
//
// Schedule: a frame is due `period` after the one before, counted from the
// moment playback started (or was last resumed, restarted or changed rate),
// so rounding never adds up. When the caller comes late, the newest due frame
// is shown and the frames passed over are counted as late.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/geometry.h"

namespace zoetra::share {

inline constexpr double kMinFrameRate = 0.1;
inline constexpr double kMaxFrameRate = 1000.0;

struct PlaybackSettings {
  std::size_t frames = 1;   // frames that can be shown, at least 1
  bool closes_loop = true;  // the last frame leads back to frame 0's picture
  double rate = 60.0;       // frames a second, kMinFrameRate to kMaxFrameRate
  std::size_t start = 0;    // first frame shown
  bool paused = false;
  bool once = false;  // end after the last frame's slot instead of looping
};

// Where a frame of `frame_width` x `frame_height` (640 x 480 unless given)
// goes in an area of `width` x `height` pixels: the largest size that keeps
// its shape, centred.
Rect fit_frame(int width, int height, int frame_width = 640, int frame_height = 480);

class Playback {
 public:
  // Playback starts at `now`, showing settings.start.
  Playback(const PlaybackSettings& settings, double now);

  struct Tick {
    std::size_t frame = 0;  // the frame to show now
    bool finished = false;  // with `once`: the last frame has had its time
  };
  // Moves on to the newest due frame.
  Tick advance(double now);

  // When the frame after the one shown is due; none while paused or finished.
  std::optional<double> next_due() const;

  void toggle_pause(double now);
  // While paused: one frame on, or one back (from frame 0 to the last frame).
  void step_forward();
  void step_back();
  // Back to frame 0, keeping on as before (paused or playing).
  void home(double now);
  // Double and halve the rate, within kMinFrameRate to kMaxFrameRate.
  void faster(double now);
  void slower(double now);

  std::size_t frame() const { return frame_; }
  bool paused() const { return paused_; }
  bool finished() const { return finished_; }
  double rate() const { return rate_; }
  // Frames passed over because they were due before the caller came back.
  std::size_t late() const { return late_; }

 private:
  std::size_t after(std::size_t frame, std::uint64_t steps) const;
  void restart_clock(double now);
  double period() const { return 1000.0 / rate_; }

  std::size_t frames_;
  std::size_t loop_start_;  // where playback goes on after the last frame
  bool once_;
  double rate_;
  std::size_t frame_;
  bool paused_;
  bool finished_ = false;
  double clock_start_ = 0;   // when the frame on show at the last restart was shown
  std::uint64_t slots_ = 0;  // slots passed since clock_start_
  std::size_t late_ = 0;
};

}  // namespace zoetra::share
