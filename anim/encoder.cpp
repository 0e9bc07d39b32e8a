// Both encoders build the frame in memory, so every count and size is
// written in place once known instead of being patched into the file later.
// A frame is cut into one chunk per pixel block: no packet and no skip runs
// from one block into the next, so each block is encoded on its own.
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
//
// A block is first turned into two bit masks, one bit per position: changed
// (the current canvas differs from the previous one) and equal (the pixel
// equals its successor in the stream). Every position then falls in one of
// three classes, and the rules above act on whole stretches of one class:
//   unchanged           flush the pending packet, add the stretch to the skip
//   changed, equal      one run: the pixels of the stretch and the one after
//                       it share a value
//   changed, not equal  literal pixels
// so the work per stretch is a few bit scans, whatever its length.
#include "anim/encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "anim/format.h"
#include "common/bytes.h"

namespace zoetra::anim {
namespace {

constexpr std::size_t kHeadBytes = kChunkHeaderSize + kPayloadHeadSize;
// Offset of the first packet-count word from the chunk header's start.
constexpr std::size_t kFirstGroupWord = kChunkHeaderSize + 3;
// The most one packet can add: long skip, packet-count word, skip byte,
// count byte and a full literal.
constexpr std::size_t kMaxPacketBytes = 2 + 2 + 1 + 1 + 2 * kMaxLiteral;
constexpr std::size_t kGrowthStep = std::size_t{1} << 14;

constexpr std::size_t kMaskBits = 64;
constexpr std::size_t kBlockWords = kBlockLength / kMaskBits;
static_assert(kBlockLength % kMaskBits == 0 && kStreamLength % kMaskBits == 0);
using Mask = std::uint64_t;
using BlockMask = std::array<Mask, kBlockWords>;

// Writes into a byte vector from its start through a write index. The vector
// is grown as needed and never shrunk, so once it has held the largest
// chunk, encoding neither allocates nor fills.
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

 private:
  // Grows by small steps: resize fills what it adds, so a frame about as long
  // as the one before fills little; past the capacity the vector itself grows
  // geometrically. A step that fits the capacity stops there, so a buffer
  // reserved for the largest chunk never moves.
  void grow(std::size_t count) {
    const std::size_t spare = bytes_.capacity() - size_;
    const std::size_t step = std::max(count, kGrowthStep);
    bytes_.resize(size_ + (count <= spare ? std::min(step, spare) : step));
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

// Bit i set where a[i] == b[i], for 64 pixels.
Mask equal_lanes(const HiColor* a, const HiColor* b) {
#if defined(__SSE2__)
  Mask mask = 0;
  for (std::size_t k = 0; k < kMaskBits / 16; ++k) {
    const auto* pa = reinterpret_cast<const __m128i*>(a + 16 * k);
    const auto* pb = reinterpret_cast<const __m128i*>(b + 16 * k);
    const __m128i low = _mm_cmpeq_epi16(_mm_loadu_si128(pa), _mm_loadu_si128(pb));
    const __m128i high = _mm_cmpeq_epi16(_mm_loadu_si128(pa + 1), _mm_loadu_si128(pb + 1));
    const auto bits = static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
    mask |= Mask{bits} << (16 * k);
  }
  return mask;
#else
  Mask mask = 0;
  for (std::size_t i = 0; i < kMaskBits; ++i) mask |= Mask{a[i] == b[i]} << i;
  return mask;
#endif
}

// One word of the equal mask: each of the 64 pixels from stream position
// `at` against its successor. The stream's last position has none.
Mask equal_word(const HiColor* px, std::size_t at) {
  if (at + kMaskBits < kStreamLength) return equal_lanes(px + at, px + at + 1);
  Mask mask = 0;
  for (std::size_t i = 0; i + 1 < kMaskBits; ++i) mask |= Mask{px[at + i] == px[at + i + 1]} << i;
  return mask;
}

// The equal mask of positions [start, start + length), worked out only where
// `wanted` (if given) has a bit set: the encoder's decisions never depend on
// the equal bits of a word without changed positions, which are left 0.
void fill_equal(const HiColor* px, std::size_t start, std::size_t length, const Mask* wanted,
                Mask* out) {
  const std::size_t words = length / kMaskBits;
  for (std::size_t w = 0; w < words; ++w) {
    out[w] = wanted == nullptr || wanted[w] != 0 ? equal_word(px, start + w * kMaskBits) : 0;
  }
}

// The changed mask of positions [start, start + length); false when nothing
// changed.
bool fill_changed(const HiColor* current, const HiColor* previous, std::size_t start,
                  std::size_t length, Mask* out) {
  // A block without changes is the common case in still parts of a
  // sequence; the C library's vectorised compare settles it fastest.
  if (std::memcmp(current + start, previous + start, length * sizeof(HiColor)) == 0) return false;
  const std::size_t words = length / kMaskBits;
  for (std::size_t w = 0; w < words; ++w) {
    const std::size_t at = start + w * kMaskBits;
    out[w] = ~equal_lanes(current + at, previous + at);
  }
  return true;
}

// The first position in [from, end) whose bit in select(word) is set, or
// `end`; positions are relative to the block, as are the mask words.
template <typename Select>
std::size_t next_position(std::size_t from, std::size_t end, Select select) {
  std::size_t w = from / kMaskBits;
  Mask bits = select(w) & (~Mask{0} << (from % kMaskBits));
  while (bits == 0) {
    if (++w * kMaskBits >= end) return end;
    bits = select(w);
  }
  return std::min(w * kMaskBits + static_cast<std::size_t>(std::countr_zero(bits)), end);
}

// The run and literal state over one pixel block, the packet writers and
// the block's chunk. With kSkips every packet gets the delta frame's skip
// prefix.
template <bool kSkips>
class ChunkWriter {
 public:
  ChunkWriter(ByteSink& sink, const HiColor* pixels, std::size_t block)
      : sink_(sink), pixels_(pixels), block_(block), start_(block * kBlockLength) {
    chunk_at_ = sink_.size();
    sink_.room(kHeadBytes);
    sink_.advance(kHeadBytes);
    group_at_ = chunk_at_ + kFirstGroupWord;
  }

  // Writes every position of the block: `changed` is null for a key frame,
  // in which every position counts as changed.
  void write_block(const Mask* changed, const Mask* equal) {
    const std::size_t length = block_length(block_);
    std::size_t i = 0;
    while (i < length) {
      const Mask bit = Mask{1} << (i % kMaskBits);
      const std::size_t w = i / kMaskBits;
      if (kSkips && (changed[w] & bit) == 0) {
        const std::size_t j = next_position(i, length, [&](std::size_t k) { return changed[k]; });
        flush();
        skip_ += static_cast<std::uint32_t>(j - i);
        i = j;
      } else if (equal[w] & bit) {
        const std::size_t j = next_position(i, length, [&](std::size_t k) {
          return kSkips ? ~(changed[k] & equal[k]) : ~equal[k];
        });
        run(i, j - i);
        i = j;
      } else {
        const std::size_t j = next_position(
            i, length, [&](std::size_t k) { return kSkips ? ~changed[k] | equal[k] : equal[k]; });
        literal(i, j - i);
        i = j;
      }
    }
    flush();
  }

  // Completes the chunk's header and payload head.
  void finish() {
    std::uint8_t* head = sink_.at(chunk_at_);
    store_u32(head, static_cast<std::uint32_t>(sink_.size() - chunk_at_ - kChunkHeaderSize));
    store_u16(head + 4, kSkips ? kDeltaChunkType : kKeyChunkType);
    store_u16(head + 6, control_words_);
    head[8] = static_cast<std::uint8_t>(block_);
    store_u16(sink_.at(group_at_), group_packets_);
  }

  std::uint32_t packet_bytes() const { return packet_bytes_; }

 private:
  // `count` changed pixels from block position `i` on, each equal to its
  // successor: one value, counted into a run of at most 127 at a time.
  void run(std::size_t i, std::size_t count) {
    if (literal_length_ > 0) write_literal();
    run_value_ = pixels_[start_ + i];
    for (; count >= static_cast<std::size_t>(kMaxRun); count -= kMaxRun) write_run(kMaxRun);
    run_count_ = count;
  }

  // `count` changed pixels from block position `i` on, each different from
  // its successor. The first ends a pending run, which shares its value.
  void literal(std::size_t i, std::size_t count) {
    if (run_count_ > 0) write_run(run_count_);
    if (literal_length_ == 0) literal_start_ = start_ + i;
    literal_length_ += count;
    while (literal_length_ >= static_cast<std::size_t>(kMaxLiteral)) {
      const std::size_t rest = literal_length_ - kMaxLiteral;
      literal_length_ = kMaxLiteral;
      write_literal();
      literal_start_ += kMaxLiteral;
      literal_length_ = rest;
    }
  }

  void flush() {
    if (run_count_ > 0) {
      write_run(run_count_);
    } else if (literal_length_ > 0) {
      write_literal();
    }
  }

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
        p += 4;
        sink_.advance(4);
        skip_ = 0;
      }
      *p++ = static_cast<std::uint8_t>(skip_);
      sink_.advance(1);
      skip_ = 0;
    }
    return p;
  }

  void write_run(std::size_t count) {
    std::uint8_t* p = begin_packet();
    p[0] = static_cast<std::uint8_t>(count);
    store_u16(p + 1, run_value_);
    end_packet(3);
    run_count_ = 0;
  }

  void write_literal() {
    const std::size_t n = literal_length_;
    std::uint8_t* p = begin_packet();
    p[0] = static_cast<std::uint8_t>(0x100 - n);
    const HiColor* from = pixels_ + literal_start_;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(p + 1, from, 2 * n);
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
  std::size_t block_;
  std::size_t start_;  // stream position of the block's first pixel
  std::size_t run_count_ = 0;
  HiColor run_value_ = 0;
  std::size_t literal_length_ = 0;
  std::size_t literal_start_ = 0;  // the pending literal's pixels are consecutive positions
  std::uint32_t skip_ = 0;
  std::uint32_t packet_bytes_ = 0;
  std::size_t chunk_at_ = 0;
  std::size_t group_at_ = 0;
  std::uint16_t group_packets_ = 0;
  std::uint16_t control_words_ = 1;
};

// Appends block `block`'s key-frame chunk to `sink`; returns its packet bytes.
std::uint32_t key_chunk(const FrameCanvas& canvas, std::size_t block, ByteSink& sink) {
  BlockMask equal;
  const HiColor* px = canvas.pixels.data();
  fill_equal(px, block * kBlockLength, block_length(block), nullptr, equal.data());
  ChunkWriter<false> writer(sink, px, block);
  writer.write_block(nullptr, equal.data());
  writer.finish();
  return writer.packet_bytes();
}

// Appends block `block`'s delta-frame chunk to `sink`, if it gives one;
// returns whether it did and adds its packet bytes to `packet_bytes`.
bool delta_chunk(const FrameCanvas& previous, const FrameCanvas& current, std::size_t block,
                 ByteSink& sink, std::uint32_t& packet_bytes) {
  BlockMask changed;
  BlockMask equal;
  const HiColor* cur = current.pixels.data();
  const std::size_t start = block * kBlockLength;
  const std::size_t length = block_length(block);
  const bool changes = fill_changed(cur, previous.pixels.data(), start, length, changed.data());
  if (block + 1 < kBlockCount) {
    // Blocks 0 to 8 give a chunk only when something in them changed, and
    // then write their last position in any case, so that the chunk reaches
    // the block's end. Block 9 always gives one, empty or not.
    if (!changes) return false;
    changed[length / kMaskBits - 1] |= Mask{1} << (kMaskBits - 1);
  } else if (!changes) {
    changed.fill(0);
  }
  fill_equal(cur, start, length, changed.data(), equal.data());
  ChunkWriter<true> writer(sink, cur, block);
  writer.write_block(changed.data(), equal.data());
  writer.finish();
  packet_bytes += writer.packet_bytes();
  return true;
}

// Completes the frame header once the chunks are known.
void finish_frame(EncodedFrame& out) {
  std::uint16_t count = 0;
  for (const EncodedChunk& chunk : out.chunks)
    count = static_cast<std::uint16_t>(count + (chunk.size > 0));
  std::uint8_t* at = out.header.data();
  std::memset(at, 0, kFrameHeaderSize);
  store_u32(at + FrameHeaderAt::size, kFrameSizeField);
  store_u16(at + FrameHeaderAt::magic, kFrameMagic);
  store_u16(at + FrameHeaderAt::chunk_count, count);
}

}  // namespace

std::uint32_t EncodedFrame::packet_bytes() const {
  // A frame holds under a megabyte of packets: the sum fits.
  std::uint32_t total = 0;
  for (const EncodedChunk& chunk : chunks) total += chunk.packet_bytes;
  return total;
}

EncodedFrame::Pieces EncodedFrame::pieces() const {
  Pieces pieces;
  pieces.all[pieces.count++] = header;
  for (const EncodedChunk& chunk : chunks) {
    if (chunk.size > 0) pieces.all[pieces.count++] = chunk.bytes();
  }
  return pieces;
}

// The chunk buffers grow through std::vector, whose failure is caught here.
WriteResult encode_key_frame(const FrameCanvas& canvas, EncodedFrame& out) {
  out.key = true;
  try {
    for (std::size_t block = 0; block < kBlockCount; ++block) {
      EncodedChunk& chunk = out.chunks[block];
      ByteSink sink(chunk.buffer);
      chunk.packet_bytes = key_chunk(canvas, block, sink);
      chunk.size = sink.size();
    }
  } catch (const std::bad_alloc&) {
    return WriteCause::out_of_memory;
  }
  finish_frame(out);
  return {};
}

WriteResult encode_delta_frame(const FrameCanvas& previous, const FrameCanvas& current,
                               EncodedFrame& out) {
  out.key = false;
  try {
    for (std::size_t block = 0; block < kBlockCount; ++block) {
      EncodedChunk& chunk = out.chunks[block];
      ByteSink sink(chunk.buffer);
      chunk.packet_bytes = 0;
      delta_chunk(previous, current, block, sink, chunk.packet_bytes);
      chunk.size = sink.size();
    }
  } catch (const std::bad_alloc&) {
    return WriteCause::out_of_memory;
  }
  finish_frame(out);
  return {};
}

}  // namespace zoetra::anim
