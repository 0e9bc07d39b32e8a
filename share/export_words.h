// What an export says of the values it is given and of what it will make of
// them: the refusals and notes that zoetra-view export prints and the web
// page shows, from one place. Each takes the name the value goes by (an
// option, "--scale", or a field, "Scale") so that both speak their own terms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "anim/timing.h"
#include "share/export_plan.h"

namespace zoetra::share {

// "60", "29.97", "655.35": at most three decimals, rounded.
std::string decimal_text(Rational value);

// The scale as export takes it: a whole number from 1 to kMaxExportScale.
std::optional<int> parse_scale(std::string_view text);
// "--scale takes a number from 1 to 8"
std::string scale_refusal(std::string_view name);
// A rate that parse_fps() refuses: "--fps takes a number from 0.001 to
// 1000", and for a number in that range, "..., with at most three decimals".
std::string fps_refusal(std::string_view name, std::string_view text);
// A rate too low for the format's longest delay: "--fps for gif takes at
// least 0.002 (a frame is shown at most 655.35 s)"; nothing when it holds.
std::optional<std::string> slow_fps_refusal(ExportFormat format, Rational fps,
                                            std::string_view name);
// A schedule longer than the format holds: "at this frame rate the webp
// would play longer than it can hold (2147483.647 s)"; nothing when it fits.
std::optional<std::string> length_refusal(ExportFormat format, const Schedule& schedule);

// A picture of `width` x `height` (the output's, scaled) past what the
// format holds: "webp holds pictures of at most 16383 pixels a side, not
// 16384 x 10922"; nothing when it fits.
std::optional<std::string> picture_refusal(ExportFormat format, std::int64_t width,
                                           std::int64_t height);

// "67 ms a frame", "5/70 s a frame": a header's speed in its own unit.
std::string speed_text(anim::Speed speed);
// A file's own speed slower than the format can show a frame, or than the
// slowest rate `name` takes (0.001 a second): "the file's speed, 4000000000
// ms a frame, is slower than gif can show (at most 655.35 s a frame): give
// --fps to export it at another rate"; nothing when it holds.
std::optional<std::string> speed_refusal(ExportFormat format, anim::Speed speed,
                                         std::string_view name);
// length_refusal() for a schedule at the file's own speed, which `name`
// can change: "at the file's speed, 1000000 ms a frame, the webp would play
// longer than it can hold (2147483.647 s): give --fps to export it at a
// higher rate".
std::optional<std::string> speed_length_refusal(ExportFormat format, const Schedule& schedule,
                                                anim::Speed speed, std::string_view name);

// The notes that go with an export that works, without "note: ".
// "gif shows a frame for at least its shortest delay, so this one plays at
// 50 frames a second rather than 1000"; nothing for a schedule not slowed.
std::optional<std::string> slowed_note(ExportFormat format, const Schedule& schedule,
                                       Rational period);
// A scale the member cannot take: "--scale does not apply to fli, whose
// frames are 320 x 200: every picture is fitted to them"; nothing for a
// scale of 1 or a format that takes any.
std::optional<std::string> member_scale_refusal(ExportFormat format, int scale,
                                                std::string_view name);

// What a FLIC member's schedule does to the frames' times: "the flc shows
// every frame for 33 ms: 3 frames are written more than once and 2 are left
// out, to keep the clip's times", or for our own file's longest speed,
// "zoetra's own file shows a frame at most 200 ms: each is written 3 times
// at 167 ms"; nothing when every frame is written once.
std::optional<std::string> flic_timing_note(ExportFormat format, const Schedule& schedule);
// "67 ms", "5/70 s": a FLIC member's step in its own unit.
std::string flic_step_text(ExportFormat format, std::int64_t step);

// "webm takes even sides: the picture of 35 x 17 is padded to 36 x 18 with a
// copy of its last column and row"; nothing for even sides or a format of
// any sides.
std::optional<std::string> even_sides_note(ExportFormat format, int width, int height);

// The side a video's 4:2:0 pictures take: even, one more than an odd one.
constexpr int padded_side(int side) {
  return side + (side & 1);
}
constexpr bool needs_even_sides(ExportFormat format) {
  return format == ExportFormat::mp4 || format == ExportFormat::webm;
}

}  // namespace zoetra::share
