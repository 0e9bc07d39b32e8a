// The line packet choice against a search of every packet sequence on short
// lines, with the chunk kinds' own costs and with limits small enough that
// the lines reach them.
#include "anim/flic_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace zoetra::anim {
namespace {

using Cost = std::pair<std::size_t, std::size_t>;  // bytes, then packets

struct Search {
  const PacketCosts& costs;
  const std::vector<std::uint8_t>& previous;  // empty: the line written whole
  const std::vector<std::uint8_t>& current;

  bool unchanged(std::size_t from, std::size_t to) const {
    if (previous.empty()) return from == to;
    for (std::size_t x = from; x < to; ++x) {
      if (previous[x] != current[x]) return false;
    }
    return true;
  }
  bool repeats(std::size_t from, std::size_t to) const {
    const auto u = static_cast<std::size_t>(costs.unit);
    for (std::size_t x = from + u; x < to; ++x) {
      if (current[x] != current[x - u]) return false;
    }
    return true;
  }
  // The least cost of the packets that handle columns x.. onwards.
  std::optional<Cost> best(std::size_t x) const {
    const std::size_t n = current.size();
    std::optional<Cost> found;
    const auto offer = [&found](std::optional<Cost> rest, std::size_t bytes) {
      if (!rest) return;
      const Cost cost{rest->first + bytes, rest->second + 1};
      if (!found || cost < *found) found = cost;
    };
    if (unchanged(x, n) && (costs.skips || x == n)) found = Cost{0, 0};
    const auto u = static_cast<std::size_t>(costs.unit);
    const std::size_t skip_limit = costs.skips ? static_cast<std::size_t>(costs.max_skip) : 0;
    for (std::size_t a = x; a < n && a - x <= skip_limit && unchanged(x, a); ++a) {
      for (std::size_t k = 1; a + k * u <= n; ++k) {
        const std::size_t y = a + k * u;
        const std::size_t header = static_cast<std::size_t>(costs.header);
        const std::size_t unit_bytes = static_cast<std::size_t>(costs.unit_bytes);
        if (k <= static_cast<std::size_t>(costs.max_literal)) {
          offer(best(y), header + k * unit_bytes);
        }
        if (k <= static_cast<std::size_t>(costs.max_run) && repeats(a, y)) {
          offer(best(y), header + unit_bytes);
        }
      }
    }
    return found;
  }
};

// The plan applied to the line before it: the line it stands for, or
// nothing when a packet breaks a limit.
std::optional<std::vector<std::uint8_t>> apply(const PacketCosts& costs, const LinePlan& plan,
                                               const std::vector<std::uint8_t>& previous,
                                               const std::vector<std::uint8_t>& current) {
  std::vector<std::uint8_t> line =
      previous.empty() ? std::vector<std::uint8_t>(current.size(), 0xEE) : previous;
  std::size_t x = 0;
  std::size_t bytes = 0;
  for (const LinePacket& p : plan.packets) {
    if (p.skip < 0 || p.skip > (costs.skips ? costs.max_skip : 0)) return std::nullopt;
    if (static_cast<std::size_t>(p.start) != x + static_cast<std::size_t>(p.skip)) {
      return std::nullopt;
    }
    if (p.units < 1 || p.units > (p.run ? costs.max_run : costs.max_literal)) return std::nullopt;
    const auto width = static_cast<std::size_t>(p.units * costs.unit);
    const auto start = static_cast<std::size_t>(p.start);
    if (start + width > line.size()) return std::nullopt;
    for (std::size_t i = 0; i < width; ++i) {
      line[start + i] =
          p.run ? current[start + i % static_cast<std::size_t>(costs.unit)] : current[start + i];
    }
    bytes += static_cast<std::size_t>(costs.header + (p.run ? 1 : p.units) * costs.unit_bytes);
    x = start + width;
  }
  if (bytes != plan.bytes) return std::nullopt;
  return line;
}

struct Kind {
  std::string name;
  PacketCosts costs;
};

TEST(FlicLinePlan, EqualsTheBestOfEveryPacketSequenceOnShortLines) {
  const std::vector<Kind> kinds = {
      {"BRUN", kByteRun8},
      {"BRUN, 16-bit pixels", kByteRun16},
      {"LC", kLineDelta8},
      {"SS2", kWordDelta8},
      {"delta, 16-bit pixels", kWordDelta16},
      {"BRUN, short packets", {1, 1, 1, 3, 2, false, 0}},
      {"LC, short packets and skips", {1, 2, 1, 2, 3, true, 2}},
      {"SS2, short packets and skips", {2, 2, 2, 2, 2, true, 1}},
  };
  std::mt19937 random(26);
  LineScratch scratch;
  LinePlan plan;
  for (const Kind& kind : kinds) {
    for (int trial = 0; trial < 1500; ++trial) {
      const auto width = static_cast<std::size_t>(1 + trial % 9);
      const auto colours = static_cast<std::uint8_t>(2 + trial % 3);
      std::vector<std::uint8_t> current(width);
      for (auto& c : current) c = static_cast<std::uint8_t>(random() % colours);
      std::vector<std::uint8_t> previous;
      if (kind.costs.skips) {
        previous = current;
        for (auto& c : previous) {
          if (random() % 2 == 0) c = static_cast<std::uint8_t>(random() % colours);
        }
      }
      const std::optional<Cost> expected = Search{kind.costs, previous, current}.best(0);
      const std::string line = kind.name + ", trial " + std::to_string(trial);
      const bool planned = plan_line<std::uint8_t>(kind.costs, previous, current, scratch, plan);
      ASSERT_EQ(planned, expected.has_value()) << line;
      if (!planned) continue;
      EXPECT_EQ(Cost(plan.bytes, plan.packets.size()), *expected) << line;
      EXPECT_EQ(apply(kind.costs, plan, previous, current), current) << line;
    }
  }
}

TEST(FlicLinePlan, SixteenBitPixelsCompareAsWholeWords) {
  // Pixels that differ only in their high byte are a change, and a run
  // needs the whole word repeated.
  const std::vector<std::uint16_t> previous = {0x0101, 0x0202, 0x0303, 0x0404};
  const std::vector<std::uint16_t> current = {0x0101, 0x1202, 0x1202, 0x0404};
  LineScratch scratch;
  LinePlan plan;
  ASSERT_TRUE(plan_line<std::uint16_t>(kWordDelta16, previous, current, scratch, plan));
  ASSERT_EQ(plan.packets.size(), 1u);
  EXPECT_EQ(plan.packets[0], (LinePacket{1, 1, 2, true}));
  EXPECT_EQ(plan.bytes, 4u);
}

TEST(FlicLinePlan, LongStretchesStayWithinTheByteLimits) {
  // 1,000 columns: a change at each end and between them more unchanged
  // columns than one skip passes over, then a run longer than one packet.
  std::vector<std::uint8_t> previous(1000, 1);
  std::vector<std::uint8_t> current = previous;
  current[0] = 2;
  current[999] = 2;
  for (std::size_t x = 600; x < 900; ++x) current[x] = 3;
  LineScratch scratch;
  LinePlan plan;
  ASSERT_TRUE(plan_line<std::uint8_t>(kLineDelta8, previous, current, scratch, plan));
  EXPECT_EQ(apply(kLineDelta8, plan, previous, current), current);
  // Column 0 (3 bytes); the 599 unchanged columns after it need one packet
  // between two skips of at most 255: a run of at least 89 unchanged pixels
  // (3 bytes); three runs of at most 128 for 600..899 (9 bytes); column 999
  // after a skip of 99 (3 bytes).
  std::size_t runs = 0;
  for (const LinePacket& p : plan.packets) runs += p.run ? 1 : 0;
  EXPECT_EQ(runs, 4u);
  EXPECT_EQ(plan.bytes, 18u);
}

}  // namespace
}  // namespace zoetra::anim
