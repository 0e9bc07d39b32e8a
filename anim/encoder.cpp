// Both encoders build the frame in memory, so every count and size is
// written in place once known instead of being patched into the file later.
// A frame is cut into one chunk per pixel block: no packet and no skip runs
// from one block into the next.
//
// Run and literal rules, shared by both encoders: a pixel equal to its
// successor is counted into the pending run (at most 127); a pixel that
// differs from its successor (or has none) ends the run and goes into the
// pending literal (at most 128). Runs are therefore written for all but the
// last pixel of a sequence of equal pixels, unless that last pixel equals the
// pixel after the written stretch. The delta encoder puts a skip prefix in
// front of every packet: the unchanged positions since the packet before, as
// a skip byte, preceded by a long skip and a new packet group when more than
// 255.
#include "anim/encoder.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstring>

#include "anim/bytes.h"
#include "anim/format.h"

namespace zoetra::anim {
namespace {

using detail::store_u16;
using detail::store_u32;

constexpr std::size_t kHeadBytes = kChunkHeaderSize + kPayloadHeadSize;
// Offset of the first packet-count word from the chunk header's start.
constexpr std::size_t kFirstGroupWord = kChunkHeaderSize + 3;
// The most one packet can add: long skip, packet-count word, skip byte,
// count byte and a full literal.
constexpr std::size_t kMaxPacketBytes = 2 + 2 + 1 + 1 + 2 * kMaxLiteral;
constexpr std::size_t kGrowthStep = std::size_t{1} << 14;
// Pixels in one 64-bit word.
constexpr std::size_t kLanes = sizeof(std::uint64_t) / sizeof(HiColor);

// Appends to the frame's byte vector through a write index. The vector is
// grown (never shrunk below its capacity) as needed, so once it has held the
// largest frame, encoding allocates nothing.
class ByteSink {
 public:
  explicit ByteSink(std::vector<std::uint8_t>& bytes)
      : bytes_(bytes), data_(bytes.data()), limit_(bytes.size()) {}

  // Space for `count` more bytes at the write index.
  std::uint8_t* room(std::size_t count) {
    if (count > limit_ - size_) grow(count);
    return data_ + size_;
  }
  void advance(std::size_t count) { size_ += count; }
  std::uint8_t* at(std::size_t offset) { return data_ + offset; }
  std::size_t size() const { return size_; }
  void finish() { bytes_.resize(size_); }

 private:
  // Grows by small steps: resize fills what it adds, so a frame about as long
  // as the one before fills little; past the capacity the vector itself grows
  // geometrically.
  void grow(std::size_t count) {
    bytes_.resize(size_ + std::max(count, kGrowthStep));
    data_ = bytes_.data();
    limit_ = bytes_.size();
  }

  std::vector<std::uint8_t>& bytes_;
  // Cached: stores through byte pointers would otherwise make the compiler
  // reload the vector's fields after every byte written.
  std::uint8_t* data_;
  std::size_t limit_;
  std::size_t size_ = 0;
};

std::uint64_t load_u64(const HiColor* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// First position in [from, to) whose pixel is not `value`, or `to`.
std::size_t end_of_equal(const HiColor* px, std::size_t from, std::size_t to, HiColor value) {
  // Most sequences in busy pictures are one pixel long: test that first.
  if (from >= to || px[from] != value) return from;
  ++from;
  if constexpr (std::endian::native == std::endian::little) {
    const std::uint64_t pattern = value * 0x0001'0001'0001'0001ull;
    for (; from + kLanes <= to; from += kLanes) {
      const std::uint64_t difference = load_u64(px + from) ^ pattern;
      if (difference != 0)
        return from + static_cast<std::size_t>(std::countr_zero(difference)) / 16;
    }
  }
  while (from < to && px[from] == value) ++from;
  return from;
}

// The run and literal state over one frame's pixel stream, the packet
// writers and the chunk under construction. With kSkips every packet gets
// the delta frame's skip prefix.
template <bool kSkips>
class PacketWriter {
 public:
  PacketWriter(ByteSink& sink, const HiColor* pixels) : sink_(sink), pixels_(pixels) {}

  // Starts a chunk: room for its header and payload head, filled in by
  // finish_chunk.
  void open_chunk() {
    chunk_at_ = sink_.size();
    sink_.room(kHeadBytes);
    sink_.advance(kHeadBytes);
    group_at_ = chunk_at_ + kFirstGroupWord;
    group_packets_ = 0;
    control_words_ = 1;
    skip_ = 0;
  }

  // Completes the open chunk's header and payload head.
  void finish_chunk(std::size_t block) {
    assert(!pending());
    std::uint8_t* head = sink_.at(chunk_at_);
    store_u32(head, static_cast<std::uint32_t>(sink_.size() - chunk_at_ - kChunkHeaderSize));
    store_u16(head + 4, kSkips ? kDeltaChunkType : kKeyChunkType);
    store_u16(head + 6, control_words_);
    head[8] = static_cast<std::uint8_t>(block);
    store_u16(sink_.at(group_at_), group_packets_);
  }

  // A block that gives no chunk leaves the open chunk to the next block.
  void next_block() { skip_ = 0; }

  // Unchanged positions to pass before the next packet.
  void skip(std::size_t count) { skip_ += static_cast<std::uint32_t>(count); }

  // Encodes positions [first, end) as pixels to write. `last_equals_successor`
  // tells whether the pixel at end - 1 equals the one after it. Runs and
  // literals may stay pending; flush writes them.
  void segment(std::size_t first, std::size_t end, bool last_equals_successor) {
    const HiColor* px = pixels_;
    std::size_t i = first;
    while (i < end) {
      assert(run_count_ == 0);
      const HiColor v = px[i];
      const std::size_t j = end_of_equal(px, i + 1, end, v);
      // Sequence [i, j) of equal pixels; its last one equals its successor
      // only when the sequence reaches the segment's end.
      const bool last_equal = j == end && last_equals_successor;
      const std::size_t counted = j - i - 1 + (last_equal ? 1 : 0);
      if (counted > 0) {
        if (literal_length_ > 0) write_literal();
        for (std::size_t n = counted / kMaxRun; n > 0; --n) write_run(kMaxRun, v);
        run_count_ = static_cast<int>(counted % kMaxRun);
      }
      if (!last_equal) {
        if (run_count_ > 0) write_run(run_count_, v);
        if (literal_length_ == 0) literal_start_ = j - 1;
        if (++literal_length_ == kMaxLiteral) write_literal();
      }
      i = j;
    }
    run_value_ = px[end - 1];
  }

  // Writes the pending run or literal.
  void flush() {
    if (run_count_ > 0) {
      write_run(run_count_, run_value_);
    } else if (literal_length_ > 0) {
      write_literal();
    }
  }

  bool pending() const { return run_count_ > 0 || literal_length_ > 0; }
  std::uint32_t packet_bytes() const { return packet_bytes_; }

 private:
  // Writes the skip prefix, if any, and returns where the packet goes.
  std::uint8_t* begin_packet() {
    std::uint8_t* p = sink_.room(kMaxPacketBytes);
    if constexpr (kSkips) {
      if (skip_ > static_cast<std::uint32_t>(kMaxSkipByte)) {
        store_u16(sink_.at(group_at_), group_packets_);
        store_u16(p, static_cast<std::uint16_t>(0x10000u - skip_));
        group_at_ = sink_.size() + 2;
        group_packets_ = 0;
        control_words_ = static_cast<std::uint16_t>(control_words_ + 2);
        skip_ = 0;
        p += 4;
        sink_.advance(4);
      }
      *p++ = static_cast<std::uint8_t>(skip_);
      sink_.advance(1);
      skip_ = 0;
    }
    return p;
  }

  void write_run(int count, HiColor value) {
    std::uint8_t* p = begin_packet();
    p[0] = static_cast<std::uint8_t>(count);
    store_u16(p + 1, value);
    end_packet(3);
    run_count_ = 0;
  }

  void write_literal() {
    const std::size_t n = static_cast<std::size_t>(literal_length_);
    std::uint8_t* p = begin_packet();
    p[0] = static_cast<std::uint8_t>(0x100 - n);
    const HiColor* from = pixels_ + literal_start_;
    if constexpr (std::endian::native == std::endian::little) {
      // Short literals are the common case among scattered changes: copy a
      // fixed 8 bytes (the room taken covers it) instead of calling memcpy.
      if (n <= kLanes && literal_start_ + kLanes <= kStreamLength) {
        std::memcpy(p + 1, from, kLanes * sizeof(HiColor));
      } else {
        std::memcpy(p + 1, from, 2 * n);
      }
    } else {
      for (std::size_t k = 0; k < n; ++k) store_u16(p + 1 + 2 * k, from[k]);
    }
    end_packet(2 * n + 1);
    literal_length_ = 0;
  }

  void end_packet(std::size_t length) {
    sink_.advance(length);
    ++group_packets_;
    packet_bytes_ += static_cast<std::uint32_t>(length);
  }

  ByteSink& sink_;
  const HiColor* pixels_;
  int run_count_ = 0;
  HiColor run_value_ = 0;
  int literal_length_ = 0;
  std::size_t literal_start_ = 0;  // the pending literal's pixels are consecutive positions
  std::uint32_t skip_ = 0;
  std::uint32_t packet_bytes_ = 0;
  std::size_t chunk_at_ = 0;
  std::size_t group_at_ = 0;
  std::uint16_t group_packets_ = 0;
  std::uint16_t control_words_ = 1;
};

void write_frame_header(std::uint8_t* at, std::uint16_t chunk_count) {
  std::memset(at, 0, kFrameHeaderSize);
  store_u32(at, kFrameSizeField);
  store_u16(at + 4, kFrameMagic);
  store_u16(at + 6, chunk_count);
}

bool equals_successor(const HiColor* px, std::size_t p) {
  return p + 1 < kStreamLength && px[p] == px[p + 1];
}

// Where the first of four pixels at `at` differs, or kLanes when none does.
std::size_t first_lane_of(std::uint64_t difference) {
  return difference == 0 ? kLanes : static_cast<std::size_t>(std::countr_zero(difference)) / 16;
}

// First position in [from, to) where the canvases differ, or `to`.
std::size_t first_difference(const HiColor* a, const HiColor* b, std::size_t from, std::size_t to) {
  if constexpr (std::endian::native == std::endian::little) {
    // Short unchanged stretches between changes are common: one word first.
    if (from + kLanes <= to) {
      const std::size_t lane = first_lane_of(load_u64(a + from) ^ load_u64(b + from));
      if (lane < kLanes) return from + lane;
      from += kLanes;
    }
    // Long ones go by in the C library's vectorised compare.
    constexpr std::size_t kSpan = 256;
    while (from + kSpan <= to && std::memcmp(a + from, b + from, kSpan * sizeof(HiColor)) == 0) {
      from += kSpan;
    }
    for (; from + kLanes <= to; from += kLanes) {
      const std::size_t lane = first_lane_of(load_u64(a + from) ^ load_u64(b + from));
      if (lane < kLanes) return from + lane;
    }
  }
  while (from < to && a[from] == b[from]) ++from;
  return from;
}

// First position in [from, to) where the canvases agree, or `to`.
std::size_t first_match(const HiColor* a, const HiColor* b, std::size_t from, std::size_t to) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kLow = 0x0001'0001'0001'0001;
    constexpr std::uint64_t kHigh = 0x8000'8000'8000'8000;
    for (; from + kLanes <= to; from += kLanes) {
      const std::uint64_t x = load_u64(a + from) ^ load_u64(b + from);
      // Flags the zero lanes; the lowest flag is always exact.
      const std::uint64_t zero_lanes = (x - kLow) & ~x & kHigh;
      if (zero_lanes != 0)
        return from + static_cast<std::size_t>(std::countr_zero(zero_lanes)) / 16;
    }
  }
  while (from < to && a[from] != b[from]) ++from;
  return from;
}

}  // namespace

void encode_key_frame(const FrameCanvas& canvas, EncodedFrame& out) {
  ByteSink sink(out.bytes);
  const HiColor* px = canvas.pixels.data();
  sink.room(kFrameHeaderSize);
  sink.advance(kFrameHeaderSize);
  PacketWriter<false> writer(sink, px);
  for (std::size_t block = 0; block < kBlockCount; ++block) {
    const std::size_t start = block * kBlockLength;
    const std::size_t end = start + block_length(block);
    writer.open_chunk();
    writer.segment(start, end, equals_successor(px, end - 1));
    writer.flush();
    writer.finish_chunk(block);
  }
  write_frame_header(sink.at(0), static_cast<std::uint16_t>(kBlockCount));
  out.packet_bytes = writer.packet_bytes();
  sink.finish();
}

void encode_delta_frame(const FrameCanvas& previous, const FrameCanvas& current,
                        EncodedFrame& out) {
  ByteSink sink(out.bytes);
  const HiColor* cur = current.pixels.data();
  const HiColor* prev = previous.pixels.data();
  sink.room(kFrameHeaderSize);
  sink.advance(kFrameHeaderSize);
  PacketWriter<true> writer(sink, cur);
  writer.open_chunk();
  std::uint16_t chunks = 0;
  for (std::size_t block = 0; block < kBlockCount; ++block) {
    const std::size_t start = block * kBlockLength;
    const std::size_t end = start + block_length(block);
    const bool last_block = block + 1 == kBlockCount;
    // The last position of blocks 0 to 8 is written whenever the block has a
    // change, so that its chunk reaches the block's end; it is handled apart.
    const std::size_t scan_end = last_block ? end : end - 1;
    bool changes = false;
    std::size_t p = start;
    while (p < scan_end) {
      const std::size_t changed = first_difference(cur, prev, p, scan_end);
      if (changed > p) {
        writer.flush();
        writer.skip(changed - p);
        p = changed;
        if (p == scan_end) break;
      }
      changes = true;
      std::size_t unchanged = first_match(cur, prev, p + 1, scan_end);
      if (unchanged == scan_end) unchanged = end;
      writer.segment(p, unchanged, equals_successor(cur, unchanged - 1));
      p = unchanged;
    }
    if (last_block) break;
    const std::size_t last = end - 1;
    if (p == last && (changes || cur[last] != prev[last])) {
      writer.segment(last, end, equals_successor(cur, last));
      changes = true;
    }
    if (changes) {
      writer.flush();
      writer.finish_chunk(block);
      ++chunks;
      writer.open_chunk();
    } else {
      writer.next_block();
    }
  }
  writer.flush();
  writer.finish_chunk(kBlockCount - 1);
  ++chunks;
  write_frame_header(sink.at(0), chunks);
  out.packet_bytes = writer.packet_bytes();
  sink.finish();
}

}  // namespace zoetra::anim
