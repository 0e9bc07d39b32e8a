// What export plans before it encodes: format names, frame rates, frames held
// and the schedule of delays in each format's ticks.
#include "share/export_plan.h"

#include <gtest/gtest.h>

#include <numeric>

namespace zoetra::share {
namespace {

TEST(ExportPlan, FormatFromTheExtensionOfOut) {
  const std::pair<std::string_view, std::optional<ExportFormat>> cases[] = {
      {"a.gif", ExportFormat::gif},
      {"dir/A.GIF", ExportFormat::gif},
      {"a.webp", ExportFormat::webp},
      {"a.apng", ExportFormat::apng},
      {"a.png", ExportFormat::apng},
      {"x.y/a.mp4", ExportFormat::mp4},
      {"a.webm", ExportFormat::webm},
      {"A.FLC", ExportFormat::flc},
      {"a.fli", std::nullopt},  // an FLI or our own file: --format says which
      {"a.zoetra", std::nullopt},
      {"a.jpg", std::nullopt},
      {"gif", std::nullopt},
      {"a.gif/b", std::nullopt},
      {"-", std::nullopt},
  };
  for (const auto& [name, format] : cases) EXPECT_EQ(format_from_extension(name), format) << name;
}

TEST(ExportPlan, FramesPerSecondAreReadExactly) {
  const std::pair<std::string_view, std::optional<Rational>> cases[] = {
      {"30", Rational{30, 1}}, {"29.97", Rational{2997, 100}}, {"0.5", Rational{1, 2}},
      {".25", Rational{1, 4}}, {"1000", Rational{1000, 1}},    {"0.001", Rational{1, 1000}},
      {"0", std::nullopt},     {"1000.001", std::nullopt},     {"1.2345", std::nullopt},
      {"-5", std::nullopt},    {"5.", std::nullopt},           {"", std::nullopt},
      {"1e3", std::nullopt},   {"12x", std::nullopt},
  };
  for (const auto& [text, fps] : cases) EXPECT_EQ(parse_fps(text), fps) << text;
  EXPECT_EQ(frame_period(40, std::nullopt), (Rational{1, 25}));
  EXPECT_EQ(frame_period(67, std::nullopt), (Rational{67, 1000}));
  EXPECT_EQ(frame_period(0, std::nullopt), (Rational{1, 60}));
  EXPECT_EQ(frame_period(40, Rational{2997, 100}), (Rational{100, 2997}));
}

TEST(ExportPlan, TheClosingFrameIsLeftOut) {
  EXPECT_EQ(frames_held(25), 24u);
  EXPECT_EQ(frames_held(2), 1u);
  EXPECT_EQ(frames_held(1), 1u);         // a file of the key frame alone
  EXPECT_EQ(frames_held(7, false), 7u);  // salvaged: no closing frame came
}

TEST(ExportPlan, DelaysKeepTheLengthAndTheShortestDelay) {
  struct Case {
    ExportFormat format;
    std::size_t frames;
    Rational period;
    Rational time_base;
    std::vector<std::int64_t> durations;  // of the frames shown
    std::vector<std::size_t> shown;       // which frames
    bool slowed = false;
  };
  const Case cases[] = {
      {ExportFormat::gif, 6, {67, 1000}, {1, 100}, {7, 6, 7, 7, 7, 6}, {0, 1, 2, 3, 4, 5}},
      {ExportFormat::gif, 4, {1, 50}, {1, 100}, {2, 2, 2, 2}, {0, 1, 2, 3}},
      // Faster than 2/100 s a frame: every frame kept, each shown for 2.
      {ExportFormat::gif, 6, {1, 60}, {1, 100}, {2, 2, 2, 2, 2, 2}, {0, 1, 2, 3, 4, 5}, true},
      {ExportFormat::gif, 5, {5, 1000}, {1, 100}, {2, 2, 2, 2, 2}, {0, 1, 2, 3, 4}, true},
      {ExportFormat::gif, 1, {5, 1000}, {1, 100}, {2}, {0}, true},
      // The longest period there is: 1000 s.
      {ExportFormat::gif, 2, {1000, 1}, {1, 100}, {100000, 100000}, {0, 1}},
      {ExportFormat::webp, 4, {1, 60}, {1, 1000}, {17, 16, 17, 17}, {0, 1, 2, 3}},
      {ExportFormat::apng, 3, {1, 60}, {1, 60}, {1, 1, 1}, {0, 1, 2}},
      {ExportFormat::apng, 2, {1, 100000}, {1, 1000}, {1, 1}, {0, 1}, true},
      {ExportFormat::mp4, 3, {100, 2997}, {100, 2997}, {1, 1, 1}, {0, 1, 2}},
      // The FLIC members: one speed for every frame, in the member's unit.
      {ExportFormat::flc, 3, {67, 1000}, {1, 1000}, {67, 67, 67}, {0, 1, 2}},
      {ExportFormat::fli, 3, {67, 1000}, {1, 70}, {5, 5, 5}, {0, 1, 2}},
      {ExportFormat::fli, 2, {1, 1000}, {1, 70}, {1, 1}, {0, 1}, true},
      // Our own file shows a frame at most 200 ms: 500 ms is three of 167.
      {ExportFormat::zoetra, 2, {1, 2}, {1, 1000}, {501, 501}, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(format_name(c.format)) + " " + std::to_string(c.frames));
    const Schedule schedule = plan_schedule(c.format, c.frames, c.period);
    EXPECT_EQ(schedule.time_base, c.time_base);
    std::vector<std::int64_t> durations;
    std::vector<std::size_t> shown;
    std::int64_t start = 0;
    for (const ShownFrame& frame : schedule.frames) {
      EXPECT_EQ(frame.start, start);
      start += frame.duration;
      durations.push_back(frame.duration);
      shown.push_back(frame.frame);
    }
    EXPECT_EQ(durations, c.durations);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(schedule.slowed, c.slowed);
  }
  // 67 ms a frame for ten seconds and a bit: 150 frames, 1005 hundredths.
  const Schedule gif = plan_schedule(ExportFormat::gif, 150, {67, 1000});
  EXPECT_EQ(gif.total(), 1005);
  std::int64_t sevens = 0;
  for (const ShownFrame& frame : gif.frames) sevens += frame.duration == 7 ? 1 : 0;
  EXPECT_EQ(sevens, 105);  // the rest are 6
  EXPECT_EQ(shown_rate(gif), (Rational{1000, 67}));
  EXPECT_EQ(shown_rate(plan_schedule(ExportFormat::gif, 30, {1, 60})), (Rational{50, 1}));
}

TEST(ExportPlan, FlicMembersKeepAClipsOwnTimesByRepeatingOrLeavingOutFrames) {
  struct Case {
    std::string name;
    ExportFormat format;
    std::vector<std::int64_t> starts;
    std::int64_t end;
    Rational base;
    std::optional<Rational> fps;
    std::int64_t step;
    std::vector<std::size_t> shown;   // which frames, each for...
    std::vector<std::int64_t> steps;  // ...this many steps
  };
  const Case cases[] = {
      {"even",
       ExportFormat::flc,
       {0, 10, 20, 30},
       40,
       {1, 100},
       {},
       100,
       {0, 1, 2, 3},
       {1, 1, 1, 1}},
      // A GIF's 15 frames a second in hundredths: even within half a period.
      {"7 6 7",
       ExportFormat::flc,
       {0, 7, 13, 20, 27, 33},
       40,
       {1, 100},
       {},
       67,
       {0, 1, 2, 3, 4, 5},
       {1, 1, 1, 1, 1, 1}},
      // A still frame held long: written again at the step of the others.
      {"held",
       ExportFormat::flc,
       {0, 10, 20, 70},
       80,
       {1, 100},
       {},
       100,
       {0, 1, 2, 3},
       {1, 1, 5, 1}},
      // The steps' common divisor would write too many frames: the shortest.
      {"uneven",
       ExportFormat::flc,
       {0, 3, 100, 200},
       300,
       {1, 100},
       {},
       30,
       {0, 1, 2, 3},
       {1, 32, 34, 33}},
      // Frames shorter than a step give way to the next.
      {"fast",
       ExportFormat::flc,
       {0, 1, 2, 3, 4, 5},
       6,
       {1, 100},
       Rational{25, 1},
       40,
       {1, 5},
       {1, 1}},
      {"fli", ExportFormat::fli, {0, 10, 20}, 30, {1, 100}, {}, 7, {0, 1, 2}, {1, 1, 1}},
      {"zoetra", ExportFormat::zoetra, {0, 50, 100}, 150, {1, 100}, {}, 167, {0, 1, 2}, {3, 3, 3}},
      {"no end", ExportFormat::flc, {0, 10, 20}, 0, {1, 100}, {}, 100, {0, 1, 2}, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Schedule schedule = timed_schedule(c.format, c.starts, c.end, c.base, c.fps);
    EXPECT_EQ(schedule.step, c.step);
    std::vector<std::size_t> shown;
    std::vector<std::int64_t> steps;
    std::int64_t start = 0;
    for (const ShownFrame& frame : schedule.frames) {
      EXPECT_EQ(frame.start, start);
      start += frame.duration;
      shown.push_back(frame.frame);
      steps.push_back(frame.duration / schedule.step);
      EXPECT_EQ(frame.duration % schedule.step, 0);
    }
    std::vector<std::size_t> wanted_shown;
    std::vector<std::int64_t> wanted_steps;
    for (std::size_t i = 0; i < c.shown.size(); ++i) {
      if (c.steps[i] == 0) continue;
      wanted_shown.push_back(c.shown[i]);
      wanted_steps.push_back(c.steps[i]);
    }
    EXPECT_EQ(shown, wanted_shown);
    EXPECT_EQ(steps, wanted_steps);
    std::size_t repeated = 0;
    for (const std::int64_t n : wanted_steps) repeated += n > 1 ? 1 : 0;
    EXPECT_EQ(schedule.repeated, repeated);
    EXPECT_EQ(schedule.merged, c.starts.size() - wanted_shown.size());
  }
  // 29.97 frames a second at 33 ms: one frame in a hundred is written twice,
  // which keeps the length to within half a step.
  std::vector<std::int64_t> ntsc;
  for (std::int64_t i = 0; i < 100; ++i) ntsc.push_back(3003 * i);
  const Schedule slow = timed_schedule(ExportFormat::flc, ntsc, 300300, {1, 90000}, {});
  EXPECT_EQ(slow.step, 33);
  EXPECT_EQ(slow.frames.size(), 100u);
  EXPECT_EQ(slow.repeated, 1u);
  EXPECT_EQ(slow.total(), 101 * 33);
}

}  // namespace
}  // namespace zoetra::share
