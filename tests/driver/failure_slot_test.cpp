/*
 * Checks that a slot shared by several reporters ends up holding the failure of the lowest frame,
 * whatever order or thread the reports come in. Statuses are chosen by frame, so the kept failure
 * itself shows which report won.
 */
#include "driver/failure_slot.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <thread>
#include <vector>

namespace zoetra::driver {
namespace {

TEST(FailureSlot, KeepsTheEarliestFrameWhateverTheOrder) {
  const struct {
    std::vector<std::size_t> frames;  // in the order reported
    std::size_t first;
  } cases[] = {
      {{}, FailureSlot::kNone}, {{5}, 5}, {{9, 3, 7}, 3}, {{0, 4}, 0}, {{6, 6}, 6},
  };
  for (const auto& c : cases) {
    FailureSlot slot;
    for (const std::size_t frame : c.frames) {
      // The status tells which report was kept.
      slot.report(frame, Failure::ending(
                             load_error(static_cast<LoadStatus>(-static_cast<int>(frame % 5)))));
    }
    EXPECT_EQ(slot.first(), c.first);
    // With no report there is no failure to look at, so the empty case stops at kNone.
    if (c.first != FailureSlot::kNone) {
      EXPECT_EQ(slot.failure().error.status,
                static_cast<LoadStatus>(-static_cast<int>(c.first % 5)));
    }
  }
  // The first report of a frame stays.
  FailureSlot slot;
  slot.report(2, Failure::short_of_resources());
  slot.report(2, Failure::ending(load_error(LoadStatus::cannot_read)));
  EXPECT_EQ(slot.failure().kind, Failure::Kind::shortage);
}

TEST(FailureSlot, ThreadsReportingAtOnce) {
  FailureSlot slot;
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < 4; ++t) {
    threads.emplace_back([&slot, t] {
      // Thread t reports the frames f with f % 4 == t, from 399 down to 10.
      for (std::size_t frame = 396 + t; frame >= 10; frame -= 4) {
        // Frame 10 is the last report of thread 2, after 398, 394 and so on, and it alone carries
        // unknown_type. The countdown ends at 6 at the lowest, so the unsigned frame does not
        // wrap.
        slot.report(frame, Failure::ending(load_error(frame == 10 ? LoadStatus::unknown_type
                                                                  : LoadStatus::cannot_read)));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(slot.first(), 10u);
  EXPECT_EQ(slot.failure().error.status, LoadStatus::unknown_type);
}

}  // namespace
}  // namespace zoetra::driver
