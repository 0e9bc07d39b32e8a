// What an export writes, worked out before any encoder is touched: the
// format, the frames held and when each is shown in the format's own time
// base. Pure, so that zoetra-view and the web page plan alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "anim/timing.h"

namespace zoetra::share {

enum class ExportFormat { gif, webp, apng, mp4, webm };

std::string_view format_name(ExportFormat format);
std::optional<ExportFormat> parse_format(std::string_view name);
// From the extension of OUT: .gif, .webp, .apng or .png, .mp4, .webm (any case).
std::optional<ExportFormat> format_from_extension(std::string_view out);
// GIF, WebP and APNG play on and on; videos play once.
constexpr bool loops(ExportFormat format) {
  return format == ExportFormat::gif || format == ExportFormat::webp ||
         format == ExportFormat::apng;
}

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
  std::int64_t total() const {
    return frames.empty() ? 0 : frames.back().start + frames.back().duration;
  }
};

// Frame i starts at i periods rounded to the nearest tick, so the rounding
// never adds up: 67 ms in hundredths of a second gives 7, 7, 6, ... and the
// whole keeps its length. No frame is ever left out: when a period is
// shorter than the format's shortest delay (2/100 s for GIF, which browsers
// would slow to 1/10 s) every frame is shown for that delay.
Schedule plan_schedule(ExportFormat format, std::size_t frames, Rational period);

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
