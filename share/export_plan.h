// What an export writes, worked out before any encoder is touched: the
// format, the frames held and when each is shown in the format's own time
// base. Pure, so that zoetra-view and the web page plan alike.
//
// The FLIC family's members (flc, fli and our own zoetra file) show every
// frame for the same time, their speed: a frame that lasts longer is
// written again (an empty frame, which costs a few bytes), and a frame
// that lasts less than the speed gives way to the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "anim/timing.h"

namespace zoetra::share {

enum class ExportFormat { gif, webp, apng, mp4, webm, flc, fli, zoetra };

std::string_view format_name(ExportFormat format);
std::optional<ExportFormat> parse_format(std::string_view name);
// From the extension of OUT: .gif, .webp, .apng or .png, .mp4, .webm, .flc
// (any case). Not .fli, which names both an FLI and our own file.
std::optional<ExportFormat> format_from_extension(std::string_view out);
// OUT ends in .fli (any case).
bool names_fli(std::string_view out);
// The FLIC family's members: flc, fli and our own file.
constexpr bool is_flic(ExportFormat format) {
  return format == ExportFormat::flc || format == ExportFormat::fli ||
         format == ExportFormat::zoetra;
}
// GIF, WebP, APNG and the FLIC members play on and on; videos play once.
constexpr bool loops(ExportFormat format) {
  return format != ExportFormat::mp4 && format != ExportFormat::webm;
}

// The longest our own file shows a frame, in milliseconds (its speed field's limit).
inline constexpr std::int64_t kZoetraLongestSpeed = 200;
// The most frames a FLIC member's file holds, the ring or closing frame apart.
inline constexpr std::size_t kMostFlicFrames = 65535;

// An export's pictures are the frame's, each pixel repeated 1 to 8 times both ways.
inline constexpr int kMaxExportScale = 8;

// A positive fraction; seconds for periods and time bases.
struct Rational {
  std::int64_t num = 0;
  std::int64_t den = 1;
  friend bool operator==(const Rational&, const Rational&) = default;
};
Rational reduced(Rational value);

// "30", "29.97", "0.5": at most three decimals, from 0.001 to 1000.
std::optional<Rational> parse_fps(std::string_view text);

// The time from one frame to the next: 1/fps when given, else the header's
// speed in its member's unit (speed 0: the default frame rate).
Rational frame_period(anim::Speed speed, std::optional<Rational> fps);

// The frames an export holds: all but the closing frame, which only leads
// back to the first picture (a loop returns there by itself, a video ends).
// A file of the key frame alone holds that frame. `complete` is false when a
// salvaged file stops early: then every frame decoded is held.
std::size_t frames_held(std::size_t frames_in_file, bool complete = true);

struct ShownFrame {
  std::size_t frame = 0;      // index in the file
  std::int64_t start = 0;     // ticks of the time base
  std::int64_t duration = 0;  // ticks, at least the format's shortest delay
  friend bool operator==(const ShownFrame&, const ShownFrame&) = default;
};

struct Schedule {
  Rational time_base;  // seconds per tick
  std::vector<ShownFrame> frames;
  // Frames come faster than the format can show them: each is shown for
  // the format's shortest delay instead, and the animation plays slower.
  bool slowed = false;
  // The FLIC members: the ticks of each frame written (the speed field);
  // a frame's duration is a whole number of them, the times it is written.
  std::int64_t step = 0;
  // Frames written more than once, and frames left out as they last less
  // than a step (timed_schedule).
  std::size_t repeated = 0;
  std::size_t merged = 0;
  std::int64_t total() const {
    return frames.empty() ? 0 : frames.back().start + frames.back().duration;
  }
};

// Frame i starts at i periods rounded to the nearest tick, so the rounding
// never adds up: 67 ms in hundredths of a second gives 7, 7, 6, ... and the
// whole keeps its length. No frame is ever left out: when a period is
// shorter than the format's shortest delay (2/100 s for GIF, which browsers
// would slow to 1/10 s) every frame is shown for that delay.
// A FLIC member's frames are all shown `step` ticks, the period rounded to
// the nearest tick; our own file's are written again as often as it takes to
// show each at most 200 ms.
Schedule plan_schedule(ExportFormat format, std::size_t frames, Rational period);

// The frames of a clip whose frames come at their own times (a GIF's or a
// video's), to a FLIC member: `starts` of each frame in order and the clip's
// `end`, in ticks of `base`. Written at 1/fps when given; else at the
// clip's own period when its frames come evenly (each within half a period
// of its place), else at the largest step that keeps every frame's time
// (the greatest common divisor of their durations, in the member's ticks),
// or at the shortest duration when that step would write more than four
// times as many frames. Each frame starts at its time rounded to a step;
// one whose rounded start is the next one's is left out.
Schedule timed_schedule(ExportFormat format, std::span<const std::int64_t> starts, std::int64_t end,
                        Rational base, std::optional<Rational> fps);

// The longest a format can show one frame, in seconds (655.35 s for GIF,
// whose delays are 16-bit hundredths), and the longest it can play in all;
// nothing when it has no such limit.
std::optional<Rational> longest_delay(ExportFormat format);
std::optional<Rational> longest_length(ExportFormat format);

// The largest picture a format holds: its longest side (65535 for GIF,
// 16383 for WebP), and for MP4 and WebM the most pixels the highest level
// of their codecs allows (H.264's 6.2 and VP9's 6.2: 35,651,584), beyond
// which players are not bound to decode them; nothing where no limit holds.
struct PictureLimit {
  std::optional<std::int64_t> longest_side;
  std::optional<std::int64_t> most_pixels;
};
PictureLimit picture_limit(ExportFormat format);

// The frame rate the schedule plays at, in frames a second.
Rational shown_rate(const Schedule& schedule);

}  // namespace zoetra::share
