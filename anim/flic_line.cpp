// The line's best packets by dynamic programming over its columns, in time
// linear in the width.
//
//   reached[y]  the least cost of packets that handle columns 0..y-1 with
//               the last packet ending at y (reached[0] = 0: the line start)
//   free[a]     the least cost to start a packet at a: the least reached[x]
//               with columns x..a-1 unchanged and a - x within the skip
//               limit (only x = a without skips)
//   a literal   of k units from a ends at y = a + k * unit, cost
//               free[a] + header + k * unit_bytes
//   a run       likewise, when columns a..y-1 repeat the first unit, cost
//               free[a] + header + unit_bytes
//
// Each minimum over a sliding range of columns comes from a monotonic queue,
// one per residue of the column modulo the unit for the packets. A cost is
// bytes scaled, plus the packet count, so that ties go to fewer packets.
#include "anim/flic_line.h"

#include <algorithm>
#include <limits>

namespace zoetra::anim {

namespace {

constexpr std::int64_t kScale = std::int64_t{1} << 24;
constexpr std::int64_t kUnreached = std::numeric_limits<std::int64_t>::max() / 4;

// A queue of columns whose values rise from front to back, over storage
// sized for the line.
class MinQueue {
 public:
  explicit MinQueue(std::vector<std::int32_t>& storage, std::size_t capacity) : items_(storage) {
    if (items_.size() < capacity) items_.resize(capacity);
  }
  template <typename Value>
  void push(std::int32_t column, const Value& value) {
    while (tail_ > head_ && value(items_[tail_ - 1]) >= value(column)) --tail_;
    items_[tail_++] = column;
  }
  void drop_before(std::int64_t column) {
    while (tail_ > head_ && items_[head_] < column) ++head_;
  }
  bool empty() const { return tail_ == head_; }
  std::int32_t front() const { return items_[head_]; }

 private:
  std::vector<std::int32_t>& items_;
  std::size_t head_ = 0;
  std::size_t tail_ = 0;
};

// The element at a column, columns being signed for the window sums.
template <typename T>
auto& at(std::vector<T>& v, std::int64_t column) {
  return v[static_cast<std::size_t>(column)];
}
template <typename T>
const auto& at(const std::vector<T>& v, std::int64_t column) {
  return v[static_cast<std::size_t>(column)];
}

template <typename Pixel>
struct Line {
  std::span<const Pixel> previous;
  std::span<const Pixel> current;
  bool changed(std::size_t x) const { return previous.empty() || previous[x] != current[x]; }
};

void size_scratch(LineScratch& s, std::size_t columns) {
  if (s.reached.size() >= columns + 1) return;
  s.reached.resize(columns + 1);
  s.free.resize(columns + 1);
  s.packet_from.resize(columns + 1);
  s.packet_run.resize(columns + 1);
  s.free_from.resize(columns + 1);
}

// Walks the packets back from the line's last one, which ends at `end`.
void trace_back(const LineScratch& s, const PacketCosts& costs, std::int32_t end, LinePlan& plan) {
  plan.packets.clear();
  for (std::int32_t y = end; y > 0;) {
    const std::int32_t a = at(s.packet_from, y);
    const std::int32_t x = costs.skips ? at(s.free_from, a) : a;
    plan.packets.push_back({a - x, a, (y - a) / costs.unit, at(s.packet_run, y) != 0});
    y = x;
  }
  std::reverse(plan.packets.begin(), plan.packets.end());
}

}  // namespace

template <typename Pixel>
bool plan_line(const PacketCosts& costs, std::span<const Pixel> previous,
               std::span<const Pixel> current, LineScratch& s, LinePlan& plan) {
  const Line<Pixel> line{previous, current};
  const auto n = static_cast<std::int32_t>(current.size());
  const std::int32_t u = costs.unit;
  size_scratch(s, current.size());
  const std::size_t capacity = current.size() + 1;
  MinQueue skip_queue(s.queues[0], capacity);
  MinQueue literal_queue[2] = {MinQueue(s.queues[1], capacity), MinQueue(s.queues[2], capacity)};
  MinQueue run_queue[2] = {MinQueue(s.queues[3], capacity), MinQueue(s.queues[4], capacity)};
  const std::int64_t unit_cost = std::int64_t{costs.unit_bytes} * kScale;
  const std::int64_t packet_cost = std::int64_t{costs.header} * kScale + 1;
  // A literal's cost without the units up to its start column, so that
  // starts of one residue compare alike.
  const auto literal_key = [&](std::int32_t a) { return at(s.free, a) - (a / u) * unit_cost; };
  const auto free_cost = [&](std::int32_t a) { return at(s.free, a); };
  const auto reached_cost = [&](std::int32_t x) { return at(s.reached, x); };
  std::int32_t unchanged_from = 0;  // columns unchanged_from..y-1 are unchanged
  std::int32_t repeats_from = 0;    // columns repeats_from..y-1 repeat with period u
  for (std::int32_t y = 0; y <= n; ++y) {
    std::int64_t best = y == 0 ? 0 : kUnreached;
    if (y > 0) {
      if (line.changed(static_cast<std::size_t>(y - 1))) unchanged_from = y;
      if (y - 1 - u >= 0 && current[static_cast<std::size_t>(y - 1 - u)] !=
                                current[static_cast<std::size_t>(y - 1)]) {
        repeats_from = y - u;
      }
      const std::int32_t r = y % u;
      MinQueue& literals = literal_queue[r];
      literals.drop_before(std::int64_t{y} - std::int64_t{u} * costs.max_literal);
      if (!literals.empty()) {
        const std::int32_t a = literals.front();
        best = literal_key(a) + (y / u) * unit_cost + packet_cost;
        at(s.packet_from, y) = a;
        at(s.packet_run, y) = 0;
      }
      MinQueue& runs = run_queue[r];
      runs.drop_before(
          std::max<std::int64_t>(repeats_from, std::int64_t{y} - std::int64_t{u} * costs.max_run));
      if (!runs.empty()) {
        const std::int32_t a = runs.front();
        const std::int64_t cost = at(s.free, a) + unit_cost + packet_cost;
        if (cost < best) {
          best = cost;
          at(s.packet_from, y) = a;
          at(s.packet_run, y) = 1;
        }
      }
    }
    at(s.reached, y) = best;
    if (costs.skips) {
      if (best < kUnreached) skip_queue.push(y, reached_cost);
      skip_queue.drop_before(std::max<std::int64_t>(unchanged_from, y - costs.max_skip));
      at(s.free, y) = skip_queue.empty() ? kUnreached : at(s.reached, skip_queue.front());
      if (!skip_queue.empty()) at(s.free_from, y) = skip_queue.front();
    } else {
      at(s.free, y) = best;
    }
    if (at(s.free, y) < kUnreached && y + u <= n) {
      literal_queue[y % u].push(y, literal_key);
      run_queue[y % u].push(y, free_cost);
    }
  }
  // The line ends with the last packet, or after unchanged columns of any
  // number.
  std::int32_t end = n;
  if (costs.skips) {
    for (std::int32_t x = n; x >= unchanged_from; --x) {
      if (at(s.reached, x) < at(s.reached, end)) end = x;
    }
  }
  if (at(s.reached, end) >= kUnreached) return false;
  plan.bytes = static_cast<std::size_t>(at(s.reached, end) / kScale);
  trace_back(s, costs, end, plan);
  return true;
}

template bool plan_line<std::uint8_t>(const PacketCosts&, std::span<const std::uint8_t>,
                                      std::span<const std::uint8_t>, LineScratch&, LinePlan&);
template bool plan_line<std::uint16_t>(const PacketCosts&, std::span<const std::uint16_t>,
                                       std::span<const std::uint16_t>, LineScratch&, LinePlan&);

}  // namespace zoetra::anim
