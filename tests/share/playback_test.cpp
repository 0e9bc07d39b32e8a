/*
 * Drives a playback clock through tables of timed actions and checks which frame is on show after
 * each one. A script holds settings and steps; the parameterised test builds one player per script
 * and applies the steps in order, so each expectation depends on the steps before it. Times are
 * passed in as plain millisecond numbers, so nothing sleeps or reads a real clock. Two further
 * tests check the time the next frame falls due, and the fitting of a 4:3 picture into a window.
 */
#include "share/playback.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace zoetra::share {
namespace {

// Pause is a toggle, so a script resumes by naming it a second time.
enum class Do { advance, pause, forward, back, home, faster, slower };

// One action and the state expected right after it. The defaults are expectations too: a step that
// leaves out the last two fields still requires no late frames and an unfinished playback.
struct Step {
  // Milliseconds since the playback began, not since the previous step.
  double time;
  Do action;
  std::size_t frame;  // the frame on show after the action
  // A running total of the slots passed over without being shown, so it never falls within a
  // script. With 100 ms slots, going from 0 to 450 skips frames 1 to 3 and gives 3; going on to
  // 1210 skips slots 5 to 11 and gives 10.
  std::size_t late = 0;
  // Expected to be true once a play-once script has given its last frame a full slot: five frames
  // of 100 ms finish at 500, not at 400 when the last one appears.
  bool finished = false;
};

// The name also becomes part of the test's name, so it must be unique in the suite and hold
// letters, digits or underscores.
struct Script {
  std::string name;
  PlaybackSettings settings;
  std::vector<Step> steps;
};
// Test names and failure messages show the case, not its bytes.
void PrintTo(const Script& c, std::ostream* out) {
  *out << c.name;
}

class PlaybackScript : public ::testing::TestWithParam<Script> {};

TEST_P(PlaybackScript, ShowsTheFrameDue) {
  const Script& script = GetParam();
  // The clock starts at 1000 rather than zero, so code that took a time as counted from zero
  // instead of from the start would show the wrong frame.
  Playback playback(script.settings, 1000.0);
  for (std::size_t i = 0; i < script.steps.size(); ++i) {
    const Step& step = script.steps[i];
    // All steps share one test body; the trace tells which of them failed.
    SCOPED_TRACE("step " + std::to_string(i) + " at " + std::to_string(step.time));
    const double now = 1000.0 + step.time;
    switch (step.action) {
      case Do::advance: {
        // The returned tick is compared here and the accessors again below, so the two views of
        // the state must agree.
        const Playback::Tick tick = playback.advance(now);
        EXPECT_EQ(tick.frame, step.frame);
        EXPECT_EQ(tick.finished, step.finished);
        break;
      }
      case Do::pause:
        playback.toggle_pause(now);
        break;
      case Do::forward:
        // Stepping takes no time. It moves the frame only while paused; otherwise the step expects
        // the frame to be unchanged.
        playback.step_forward();
        break;
      case Do::back:
        playback.step_back();
        break;
      case Do::home:
        playback.home(now);
        break;
      case Do::faster:
        playback.faster(now);
        break;
      case Do::slower:
        playback.slower(now);
        break;
    }
    // Checked after every action, including those that should change nothing, such as a step while
    // playing.
    EXPECT_EQ(playback.frame(), step.frame);
    EXPECT_EQ(playback.late(), step.late);
    EXPECT_EQ(playback.finished(), step.finished);
  }
}

// Five frames at 10 a second: a slot of 100 ms.
PlaybackSettings five(bool closes_loop = true) {
  // The flag decides where the loop restarts: slot 5 shows frame 1 when it is true and frame 0
  // when it is false. When true, slot n from 5 on shows 1 + (n - 5) % 4, so slot 12 shows frame 4.
  return {.frames = 5, .closes_loop = closes_loop, .rate = 10};
}

// Works on its own copy, so a table entry can alter one setting inline and leave the others as
// they were.
PlaybackSettings with(PlaybackSettings settings, auto change) {
  change(settings);
  return settings;
}

// Each entry runs as a separate test with a fresh player. Rate changes count from the moment they
// are made: in the faster and slower script, doubling gives 50 ms slots, then two halvings at 50
// give 200 ms slots, so the next frame is due at 250.
INSTANTIATE_TEST_SUITE_P(
    Scripts, PlaybackScript,
    ::testing::Values(Script{"KeyFrameOnceThenLoopFromFrameOne",
                             five(),
                             {{0, Do::advance, 0},
                              {99.9, Do::advance, 0},
                              {100, Do::advance, 1},
                              {250, Do::advance, 2},
                              {300, Do::advance, 3},
                              {400, Do::advance, 4},
                              {500, Do::advance, 1},
                              {600, Do::advance, 2},
                              {700, Do::advance, 3},
                              {800, Do::advance, 4},
                              {900, Do::advance, 1}}},
                      Script{"PartOfAFileStartsOverFromFrameZero",
                             five(false),
                             {{100, Do::advance, 1},
                              {200, Do::advance, 2},
                              {300, Do::advance, 3},
                              {400, Do::advance, 4},
                              {500, Do::advance, 0},
                              {600, Do::advance, 1}}},
                      Script{"OneFrameStays",
                             with(five(), [](auto& s) { s.frames = 1; }),
                             {{0, Do::advance, 0}, {100, Do::advance, 0}, {200, Do::advance, 0}}},
                      Script{"LateCallerShowsNewestDueFrame",
                             five(),
                             {{0, Do::advance, 0},
                              {450, Do::advance, 4, 3},
                              {1'210, Do::advance, 4, 10},
                              {1'300, Do::advance, 1, 10}}},
                      // A slot of 1000 / 30 ms: frame 300 is due at 10 s exactly, not a
                      // rounded slot later or earlier.
                      Script{"NoDriftOverManySlots",
                             with(five(), [](auto& s) { s.rate = 30; }),
                             {{9'999.9, Do::advance, 1 + (299 - 5) % 4, 298},
                              {10'000, Do::advance, 1 + (300 - 5) % 4, 298}}},
                      Script{"OnceEndsAfterTheLastSlot",
                             with(five(), [](auto& s) { s.once = true; }),
                             {{100, Do::advance, 1},
                              {200, Do::advance, 2},
                              {399, Do::advance, 3},
                              {400, Do::advance, 4},
                              {499, Do::advance, 4},
                              {500, Do::advance, 4, 0, true},
                              {900, Do::advance, 4, 0, true}}},
                      Script{"OnceShowsTheLastFrameEvenWhenLate",
                             with(five(), [](auto& s) { s.once = true; }),
                             {{0, Do::advance, 0},
                              {2'050, Do::advance, 4, 3},
                              {2'099, Do::advance, 4, 3},
                              {2'100, Do::advance, 4, 3, true}}},
                      Script{"PausedStepsBothWays",
                             five(),
                             {{150, Do::advance, 1},
                              {160, Do::pause, 1},
                              {5'000, Do::advance, 1},
                              {5'000, Do::forward, 2},
                              {5'000, Do::back, 1},
                              {5'000, Do::back, 0},
                              {5'000, Do::back, 4},
                              {5'000, Do::forward, 1},
                              {5'000, Do::forward, 2},
                              // Resumed, the frame gets a whole slot from then.
                              {6'000, Do::pause, 2},
                              {6'099, Do::advance, 2},
                              {6'100, Do::advance, 3}}},
                      Script{"StepsOnlyWhilePaused",
                             five(),
                             {{0, Do::forward, 0}, {0, Do::back, 0}, {100, Do::advance, 1}}},
                      Script{"StartPausedAtAFrame",
                             with(five(), [](auto& s) { s.start = 3, s.paused = true; }),
                             {{1'000, Do::advance, 3},
                              {1'000, Do::pause, 3},
                              {1'100, Do::advance, 4},
                              {1'200, Do::advance, 1}}},
                      Script{"HomeRestartsFromTheKeyFrame",
                             five(),
                             {{100, Do::advance, 1},
                              {200, Do::advance, 2},
                              {320, Do::advance, 3},
                              {350, Do::home, 0},
                              {449, Do::advance, 0},
                              {450, Do::advance, 1},
                              {460, Do::pause, 1},
                              {470, Do::home, 0},
                              {900, Do::advance, 0}}},
                      Script{"FasterAndSlowerDoubleAndHalve",
                             five(),
                             {{0, Do::faster, 0},
                              {49, Do::advance, 0},
                              {50, Do::advance, 1},
                              {50, Do::slower, 1},
                              {50, Do::slower, 1},
                              {249, Do::advance, 1},
                              {250, Do::advance, 2}}},
                      Script{"RateStaysWithinItsRange",
                             with(five(), [](auto& s) { s.rate = 1000; }),
                             {{0, Do::faster, 0}, {0.9, Do::advance, 0}, {1, Do::advance, 1}}}),
    [](const auto& param_info) { return param_info.param.name; });

TEST(Playback, NextDueCountsFromTheStart) {
  Playback playback(five(), 0.0);
  EXPECT_EQ(playback.next_due(), 100.0);
  playback.advance(730);
  // 730 lies in the slot from 700 to 800. The next frame is due at that slot's edge, not 100 ms
  // after the late call, so lateness does not add up.
  EXPECT_EQ(playback.next_due(), 800.0);
  playback.toggle_pause(740);
  // While paused no frame is due, so there is no time to wait for.
  EXPECT_EQ(playback.next_due(), std::nullopt);
  playback.toggle_pause(1000);
  // Resuming gives the frame a whole new slot from 1000; the 40 ms it had already been shown
  // before the pause are not deducted.
  EXPECT_EQ(playback.next_due(), 1100.0);

  Playback slowest(with(five(), [](auto& s) { s.rate = 0.1; }), 0.0);
  // Already at the lowest rate, so halving must leave it there: the slot stays 1000 / 0.1 = 10,000
  // ms rather than doubling.
  slowest.slower(0);
  EXPECT_EQ(slowest.rate(), kMinFrameRate);
  EXPECT_EQ(slowest.next_due(), 10'000.0);
}

TEST(FitPicture, LargestFourByThreeCentred) {
  struct Case {
    int width, height;
    // Left, top, width and height, in that order.
    Rect expected;
  };
  // Sizes and margins round down. In 1000 x 500 the height limits: 500 * 4 / 3 gives 666, and
  // (1000 - 666) / 2 leaves 167 at the left. In 641 x 481 the width limits, and the one spare row
  // gives a top margin of 0. A 1 x 1 window leaves a height of 0, and an empty one must give an
  // empty rectangle.
  for (const Case& c : std::vector<Case>{{640, 480, {0, 0, 640, 480}},
                                         {1280, 960, {0, 0, 1280, 960}},
                                         {1600, 960, {160, 0, 1280, 960}},
                                         {1280, 1200, {0, 120, 1280, 960}},
                                         {1000, 500, {167, 0, 666, 500}},
                                         {641, 481, {0, 0, 641, 480}},
                                         {1, 1, {0, 0, 1, 0}},
                                         {0, 0, {0, 0, 0, 0}}}) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    EXPECT_EQ(fit_frame(c.width, c.height), c.expected);
  }
}

}  // namespace
}  // namespace zoetra::share
