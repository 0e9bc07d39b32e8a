/*
 * Works out from the times passed in which frame to show, and fits a frame's shape into an area.
 * advance() turns the time since clock_start_ into whole slots and moves frame_ on by those not
 * yet counted in slots_; next_due() reckons from the same two. Steps by hand move frame_ only
 * while paused and leave the clock alone, since resuming restarts it.
 */
#include "share/playback.h"

#include <algorithm>
#include <cmath>

namespace zoetra::share {

Rect fit_frame(int width, int height, int frame_width, int frame_height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  // 64-bit: a side times the other frame side must not overflow for any
  // size a window reports.
  const std::int64_t w = width;
  const std::int64_t h = height;
  const std::int64_t pw = std::max(frame_width, 1);
  const std::int64_t ph = std::max(frame_height, 1);
  Rect rect;
  // Compares the two shapes without dividing. For 640 x 480 in 1920 x 1080, 921,600 >= 691,200, so
  // the height fills the area, the width is 1080 * 640 / 480 = 1440 and x is 240.
  if (w * ph >= h * pw) {
    rect.height = height;
    rect.width = static_cast<int>(h * pw / ph);
  } else {
    rect.width = width;
    rect.height = static_cast<int>(w * ph / pw);
  }
  rect.x = (width - rect.width) / 2;
  rect.y = (height - rect.height) / 2;
  return rect;
}

// frames_ must stay declared before loop_start_ and frame_, which are initialised from it. A
// single frame loops to itself, as there is no frame 1.
Playback::Playback(const PlaybackSettings& settings, double now)
    : frames_(std::max<std::size_t>(1, settings.frames)),
      loop_start_(settings.closes_loop && frames_ > 1 ? 1 : 0),
      once_(settings.once),
      rate_(std::clamp(settings.rate, kMinFrameRate, kMaxFrameRate)),
      frame_(std::min(settings.start, frames_ - 1)),
      paused_(settings.paused) {
  restart_clock(now);
}

std::size_t Playback::after(std::size_t frame, std::uint64_t steps) const {
  const std::uint64_t to_end = frames_ - 1 - frame;
  if (steps <= to_end) return frame + static_cast<std::size_t>(steps);
  const std::uint64_t loop = frames_ - loop_start_;
  // One step goes from the last frame to loop_start_, hence the - 1. With 5 frames looping to 1, 4
  // steps from frame 3 give 1 + (4 - 1 - 1) % 4 = 3, by way of 4, 1 and 2.
  return loop_start_ + static_cast<std::size_t>((steps - to_end - 1) % loop);
}

void Playback::restart_clock(double now) {
  clock_start_ = now;
  slots_ = 0;
}

Playback::Tick Playback::advance(double now) {
  if (paused_ || finished_) return {frame_, finished_};
  const double elapsed = now - clock_start_;
  const auto due =
      elapsed <= 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(std::floor(elapsed / period()));
  // At 50 frames a second a slot is 20 ms: 70 ms after the start 3 are due, and if slots_ is 1,
  // frame_ moves 2 on and one frame counts as late.
  if (due > slots_) {
    const std::uint64_t steps = due - slots_;
    slots_ = due;
    if (once_ && steps > frames_ - 1 - frame_) {
      // The last frame is shown even when its slot is over too; playback
      // ends at the next tick after it.
      const std::size_t to_end = frames_ - 1 - frame_;
      if (to_end == 0) {
        finished_ = true;
      } else {
        late_ += to_end - 1;
        frame_ = frames_ - 1;
      }
      return {frame_, finished_};
    }
    late_ += static_cast<std::size_t>(steps - 1);
    frame_ = after(frame_, steps);
  }
  return {frame_, false};
}

std::optional<double> Playback::next_due() const {
  if (paused_ || finished_) return std::nullopt;
  return clock_start_ + static_cast<double>(slots_ + 1) * period();
}

void Playback::toggle_pause(double now) {
  paused_ = !paused_;
  // The frame on show gets a whole slot again when playback resumes.
  if (!paused_) restart_clock(now);
}

void Playback::step_forward() {
  if (paused_) frame_ = after(frame_, 1);
}

void Playback::step_back() {
  if (paused_) frame_ = frame_ == 0 ? frames_ - 1 : frame_ - 1;
}

void Playback::home(double now) {
  // Clearing finished_ lets playback that ended run again; late_ keeps its total.
  frame_ = 0;
  finished_ = false;
  restart_clock(now);
}

void Playback::faster(double now) {
  rate_ = std::min(rate_ * 2, kMaxFrameRate);
  // slots_ counts periods of the old rate. Going from 50 to 100 frames a second after 1000 ms
  // without a restart, 100 slots would be due against 50 counted, and playback would jump 50
  // frames.
  restart_clock(now);
}

void Playback::slower(double now) {
  rate_ = std::max(rate_ / 2, kMinFrameRate);
  // Here old slots would outnumber those due, and the frame would stand still until the time
  // caught up.
  restart_clock(now);
}

}  // namespace zoetra::share
