#include "anim/flic_encoder.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "anim/family_format.h"
#include "anim/format.h"
#include "common/bytes.h"
#include "common/workers.h"

namespace zoetra::anim {

namespace {

using Bytes = std::vector<std::uint8_t>;

void put8(Bytes& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v));
}
void put16(Bytes& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put_pixel(Bytes& out, std::uint8_t v) {
  out.push_back(v);
}
void put_pixel(Bytes& out, std::uint16_t v) {
  put16(out, v & 0x7FFFu);
}

// Pillow refuses a chunk shorter than this, BLACK included.
constexpr std::size_t kLeastChunk = 10;

// Starts a chunk of `type`; end_chunk pads it with zeros to an even size of
// at least kLeastChunk and sets its size.
std::size_t begin_chunk(Bytes& out, std::uint16_t type) {
  const std::size_t at = out.size();
  out.resize(at + 4);
  put16(out, type);
  return at;
}
void end_chunk(Bytes& out, std::size_t at) {
  if ((out.size() - at) % 2 != 0) out.push_back(0);
  if (out.size() - at < kLeastChunk) out.resize(at + kLeastChunk, 0);
  store_u32(out.data() + at, static_cast<std::uint32_t>(out.size() - at));
}

template <typename Pixel>
struct Kinds;
template <>
struct Kinds<std::uint8_t> {
  static constexpr PacketCosts brun = kByteRun8;
};
template <>
struct Kinds<std::uint16_t> {
  static constexpr PacketCosts brun = kByteRun16;
};

// The packets of one planned line. Literal counts are positive in deltas
// and negative in BRUN; runs the opposite.
template <typename Pixel>
void put_packets(Bytes& out, const LinePlan& plan, const PacketCosts& costs,
                 std::span<const Pixel> line) {
  const int sign = costs.skips ? 1 : -1;
  for (const LinePacket& p : plan.packets) {
    if (costs.skips) put8(out, static_cast<unsigned>(p.skip));
    const int count = p.run ? -sign * p.units : sign * p.units;
    put8(out, static_cast<unsigned>(static_cast<std::uint8_t>(static_cast<std::int8_t>(count))));
    const std::size_t pixels =
        static_cast<std::size_t>(p.run ? 1 : p.units) * static_cast<std::size_t>(costs.unit);
    for (std::size_t i = 0; i < pixels; ++i) {
      put_pixel(out, line[static_cast<std::size_t>(p.start) + i]);
    }
  }
}

template <typename Pixel>
std::span<const Pixel> row_of(std::span<const Pixel> pixels, std::size_t width, std::size_t y) {
  return pixels.subspan(y * width, width);
}

// The packets of a changed line, planned over its columns from the unit
// before its first change to the unit after its last: a packet beyond them
// writes unchanged pixels only and can go, or lose a unit, for no more
// bytes and no more packets, so that the plan is as small as the line's
// whole. A line whose first change lies past the longest skip is planned
// whole, as its first packet may have to start earlier.
template <typename Pixel>
bool plan_changed(const PacketCosts& costs, std::span<const Pixel> before,
                  std::span<const Pixel> row, LineScratch& scratch, LinePlan& plan) {
  const std::size_t n = row.size();
  std::size_t first = 0;
  while (first < n && before[first] == row[first]) ++first;
  std::size_t end = n;
  while (end > first && before[end - 1] == row[end - 1]) --end;
  if (first > static_cast<std::size_t>(costs.max_skip)) {
    return plan_line<Pixel>(costs, before, row, scratch, plan);
  }
  const auto reach = static_cast<std::size_t>(costs.unit - 1);
  const std::size_t from = first > reach ? first - reach : 0;
  const std::size_t to = std::min(n, end + reach);
  if (!plan_line<Pixel>(costs, before.subspan(from, to - from), row.subspan(from, to - from),
                        scratch, plan)) {
    return false;
  }
  for (LinePacket& p : plan.packets) p.start += static_cast<int>(from);
  if (!plan.packets.empty()) plan.packets.front().skip += static_cast<int>(from);
  return true;
}

// BRUN: every line whole in runs and literals, each led by its packet count
// (0 past 255 packets: readers go by the width).
template <typename Pixel>
void byte_run_chunk(const FlicGeometry& g, std::span<const Pixel> current, LinePlanner& planner,
                    std::vector<std::uint32_t>& lines, Bytes& out) {
  out.clear();
  const PacketCosts& costs = Kinds<Pixel>::brun;
  const std::size_t at = begin_chunk(out, sizeof(Pixel) == 1 ? kChunkBrun : kChunkDtaBrun);
  const auto width = static_cast<std::size_t>(g.width);
  lines.resize(static_cast<std::size_t>(g.height));
  for (std::size_t y = 0; y < lines.size(); ++y) lines[y] = static_cast<std::uint32_t>(y);
  planner.plan(lines, [&](std::size_t y, LineScratch& scratch, LinePlan& plan) {
    return plan_line<Pixel>(costs, {}, row_of(current, width, y), scratch, plan);
  });
  for (std::size_t y = 0; y < lines.size(); ++y) {
    const LinePlan& plan = planner[y];
    put8(out, plan.packets.size() > 255 ? 0 : static_cast<unsigned>(plan.packets.size()));
    put_packets(out, plan, costs, row_of(current, width, y));
  }
  end_chunk(out, at);
}

// The word-oriented delta (SS2, or its 16-bit form): the changed lines, each
// after words that skip the unchanged ones; false when a line cannot be
// coded (an 8-bit line of an odd width whose pairs cannot reach its last
// column: FFmpeg ignores the word meant for that pixel).
template <typename Pixel>
bool word_delta_chunk(const FlicGeometry& g, std::span<const Pixel> previous,
                      std::span<const Pixel> current, LinePlanner& planner,
                      std::vector<std::uint32_t>& lines, Bytes& out) {
  out.clear();
  const bool wide = sizeof(Pixel) == 2;
  const PacketCosts& costs = wide ? kWordDelta16 : kWordDelta8;
  const std::size_t at = begin_chunk(out, wide ? kChunkDtaLc : kChunkSs2);
  const std::size_t count_at = out.size();
  put16(out, 0);
  const auto width = static_cast<std::size_t>(g.width);
  lines.clear();
  for (std::size_t y = 0; y < static_cast<std::size_t>(g.height); ++y) {
    const auto before = row_of(previous, width, y);
    if (!std::equal(before.begin(), before.end(), row_of(current, width, y).begin())) {
      lines.push_back(static_cast<std::uint32_t>(y));
    }
  }
  if (!planner.plan(lines, [&](std::size_t y, LineScratch& scratch, LinePlan& plan) {
        return plan_changed<Pixel>(costs, row_of(previous, width, y), row_of(current, width, y),
                                   scratch, plan);
      })) {
    return false;
  }
  std::size_t coded = 0;
  std::size_t skipped = 0;
  for (std::size_t y = 0; y < static_cast<std::size_t>(g.height); ++y) {
    if (coded == lines.size() || lines[coded] != y) {
      ++skipped;
      continue;
    }
    const LinePlan& plan = planner[coded];
    for (; skipped > 0;) {
      const std::size_t n = std::min<std::size_t>(skipped, 0x4000);
      put16(out, static_cast<unsigned>(0x10000 - n));
      skipped -= n;
    }
    put16(out, static_cast<unsigned>(plan.packets.size()));
    put_packets(out, plan, costs, row_of(current, width, y));
    ++coded;
  }
  store_u16(out.data() + count_at, static_cast<std::uint16_t>(coded));
  end_chunk(out, at);
  return true;
}

// LC: the lines from the first changed one to the last, each led by a
// packet count byte.
void line_delta_chunk(const FlicGeometry& g, std::span<const std::uint8_t> previous,
                      std::span<const std::uint8_t> current, LinePlanner& planner,
                      std::vector<std::uint32_t>& lines, Bytes& out) {
  out.clear();
  const auto width = static_cast<std::size_t>(g.width);
  const auto same = [&](std::size_t y) {
    const auto before = row_of(previous, width, y);
    return std::equal(before.begin(), before.end(), row_of(current, width, y).begin());
  };
  std::size_t first = 0;
  std::size_t last = static_cast<std::size_t>(g.height);
  while (first < last && same(first)) ++first;
  while (last > first && same(last - 1)) --last;
  const std::size_t at = begin_chunk(out, kChunkLc);
  put16(out, static_cast<unsigned>(first));
  put16(out, static_cast<unsigned>(last - first));
  lines.clear();
  for (std::size_t y = first; y < last; ++y) {
    if (!same(y)) lines.push_back(static_cast<std::uint32_t>(y));
  }
  planner.plan(lines, [&](std::size_t y, LineScratch& scratch, LinePlan& plan) {
    return plan_changed<std::uint8_t>(kLineDelta8, row_of(previous, width, y),
                                      row_of(current, width, y), scratch, plan);
  });
  std::size_t planned = 0;
  for (std::size_t y = first; y < last; ++y) {
    if (planned == lines.size() || lines[planned] != y) {
      put8(out, 0);
      continue;
    }
    const auto row = row_of(current, width, y);
    LinePlan& plan = planner[planned++];
    if (plan.packets.size() > 255) {
      // The count is a byte: the line whole in literals instead.
      plan.packets.clear();
      for (int x = 0; x < g.width; x += kLineDelta8.max_literal) {
        plan.packets.push_back({0, x, std::min(kLineDelta8.max_literal, g.width - x), false});
      }
    }
    put8(out, static_cast<unsigned>(plan.packets.size()));
    put_packets(out, plan, kLineDelta8, row);
  }
  end_chunk(out, at);
}

// The least bytes any BRUN of the frame takes: every line in its longest runs.
std::size_t byte_run_floor(const FlicGeometry& g, const PacketCosts& costs) {
  const auto runs = static_cast<std::size_t>((g.width + costs.max_run - 1) / costs.max_run);
  return kChunkHeaderSize +
         static_cast<std::size_t>(g.height) *
             (1 + runs * static_cast<std::size_t>(costs.header + costs.unit_bytes));
}

bool copy_read_right(const FlicGeometry& g, std::size_t pixel_bytes) {
  return g.width % (pixel_bytes == 1 ? 4 : 2) == 0;
}

}  // namespace

// The planner's threads: as many as the processors, up to eight, and as the
// address space leaves room for.
struct LinePlanner::Threads {
  static constexpr int kOutOfMemory = 1;
  static constexpr int kMost = 8;
  static constexpr std::size_t kEach = std::size_t{16} << 20;  // a stack and a band's memory

  Threads()
      : workers(threads_in_address_space(std::min(processors(), kMost), kEach), kOutOfMemory) {}
  Workers<int> workers;
};

LinePlanner::LinePlanner() : threads_(std::make_unique<Threads>()) {}
LinePlanner::~LinePlanner() = default;

bool LinePlanner::plan(std::span<const std::uint32_t> lines, const PlanOne& one) {
  if (plans_.size() < lines.size()) plans_.resize(lines.size());
  const int threads = threads_->workers.threads();
  // Bands of at least 16 lines, a few a thread, so that a short frame is
  // not cut finer than the handing over is worth.
  constexpr std::size_t kLeastBand = 16;
  const std::size_t bands =
      threads < 2 ? 1
                  : std::max<std::size_t>(1, std::min(lines.size() / kLeastBand,
                                                      static_cast<std::size_t>(threads) * 4));
  if (scratch_.size() < bands) scratch_.resize(bands);
  if (bands == 1) {
    for (std::size_t k = 0; k < lines.size(); ++k) {
      if (!one(lines[k], scratch_[0], plans_[k])) return false;
    }
    return true;
  }
  // A line that cannot be planned is the frame's answer, not a failure of
  // the workers, which would refuse every later job.
  std::vector<std::uint8_t> unplanned(bands, 0);
  Workers<int>& workers = threads_->workers;
  for (std::size_t b = 0; b < bands; ++b) {
    const std::size_t from = lines.size() * b / bands;
    const std::size_t to = lines.size() * (b + 1) / bands;
    const Workers<int>::Status given = workers.submit([&, b, from, to]() -> Result<void, int> {
      for (std::size_t k = from; k < to && unplanned[b] == 0; ++k) {
        if (!one(lines[k], scratch_[b], plans_[k])) unplanned[b] = 1;
      }
      return {};
    });
    if (!given) break;
  }
  // Only memory running short fails a job, and then every one after it.
  if (!workers.finish()) throw std::bad_alloc();
  return std::none_of(unplanned.begin(), unplanned.end(), [](std::uint8_t u) { return u != 0; });
}

void FlicFrameEncoder::append_palette(const FlicFrame& current, bool first, Bytes& out,
                                      std::uint16_t& chunks) {
  const bool six_bit = geometry_.kind == FlicKind::fli;
  const auto stored = [six_bit](Rgb c) {
    return six_bit
               ? Rgb{static_cast<std::uint8_t>(c.red >> 2), static_cast<std::uint8_t>(c.green >> 2),
                     static_cast<std::uint8_t>(c.blue >> 2)}
               : c;
  };
  const std::size_t n = std::min<std::size_t>(current.palette.size(), 256);
  std::size_t at = 0;
  std::size_t packets = 0;
  std::size_t count_at = 0;
  std::size_t next = 0;  // the entry after the last packet
  // An entry no chunk has set yet is a change whatever its colour: a
  // reader's palette before it is not the same in every reader.
  const auto changed = [&](std::size_t i) {
    return first || !set_[i] || stored(current.palette[i]) != shown_[i];
  };
  for (std::size_t i = 0; i < n;) {
    if (!changed(i)) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < n && changed(end)) ++end;
    if (packets == 0) {
      at = begin_chunk(out, six_bit ? kChunkColour64 : kChunkColour256);
      count_at = out.size();
      put16(out, 0);
    }
    put8(out, static_cast<unsigned>(i - next));
    put8(out, static_cast<unsigned>((end - i) & 0xFF));
    for (std::size_t k = i; k < end; ++k) {
      shown_[k] = stored(current.palette[k]);
      set_[k] = true;
      put8(out, shown_[k].red);
      put8(out, shown_[k].green);
      put8(out, shown_[k].blue);
    }
    ++packets;
    next = end;
    i = end;
  }
  if (packets == 0) return;
  store_u16(out.data() + count_at, static_cast<std::uint16_t>(packets));
  end_chunk(out, at);
  ++chunks;
}

template <typename Pixel>
void FlicFrameEncoder::append_pixels(std::span<const Pixel> previous,
                                     std::span<const Pixel> current, Bytes& out,
                                     std::uint16_t& chunks) {
  const bool first = previous.empty();
  if (!first && std::equal(previous.begin(), previous.end(), current.begin())) return;
  ++chunks;
  if (std::all_of(current.begin(), current.end(), [](Pixel p) { return (p & 0x7FFF) == 0; })) {
    const std::size_t at = begin_chunk(out, kChunkBlack);
    end_chunk(out, at);
    return;
  }
  constexpr std::size_t kUnreachable = std::numeric_limits<std::size_t>::max();
  std::size_t delta = kUnreachable;
  if (!first) {
    bool coded = true;
    if constexpr (sizeof(Pixel) == 1) {
      if (geometry_.kind == FlicKind::fli) {
        line_delta_chunk(geometry_, previous, current, planner_, lines_, delta_);
      } else {
        coded = word_delta_chunk(geometry_, previous, current, planner_, lines_, delta_);
      }
    } else {
      coded = word_delta_chunk(geometry_, previous, current, planner_, lines_, delta_);
    }
    if (coded) delta = delta_.size();
  }
  const std::size_t copy_bytes =
      std::max(kLeastChunk, (kChunkHeaderSize + current.size() * sizeof(Pixel) + 1) / 2 * 2);
  const std::size_t copy = copy_read_right(geometry_, sizeof(Pixel)) ? copy_bytes : kUnreachable;
  std::size_t brun = kUnreachable;
  if (byte_run_floor(geometry_, Kinds<Pixel>::brun) < std::min(delta, copy)) {
    byte_run_chunk(geometry_, current, planner_, lines_, brun_);
    brun = brun_.size();
  }
  const std::size_t best = std::min({delta, brun, copy});
  if (best == delta) {
    out.insert(out.end(), delta_.begin(), delta_.end());
  } else if (best == brun) {
    out.insert(out.end(), brun_.begin(), brun_.end());
  } else {
    const std::size_t at = begin_chunk(out, sizeof(Pixel) == 1 ? kChunkCopy : kChunkDtaCopy);
    for (const Pixel p : current) put_pixel(out, p);
    end_chunk(out, at);
  }
}

void FlicFrameEncoder::encode(const FlicFrame* previous, const FlicFrame& current, Bytes& out) {
  const std::size_t at = out.size();
  out.resize(at + kFrameHeaderSize, 0);
  std::uint16_t chunks = 0;
  if (geometry_.kind == FlicKind::flc15) {
    append_pixels<std::uint16_t>(previous ? previous->words : std::span<const HiColor>{},
                                 current.words, out, chunks);
  } else {
    append_palette(current, previous == nullptr, out, chunks);
    append_pixels<std::uint8_t>(previous ? previous->indices : std::span<const std::uint8_t>{},
                                current.indices, out, chunks);
  }
  store_u32(out.data() + at, static_cast<std::uint32_t>(out.size() - at));
  store_u16(out.data() + at + FrameHeaderAt::magic, kFrameMagic);
  store_u16(out.data() + at + FrameHeaderAt::chunk_count, chunks);
}

}  // namespace zoetra::anim
