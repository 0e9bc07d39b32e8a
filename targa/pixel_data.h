// The pixel data of a Targa picture, raw or run-length coded: a packet byte
// with bit 7 set repeats the one pixel after it (byte & 0x7F) + 1 times;
// otherwise byte + 1 pixels follow. Packets run on across row ends.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "common/bytes.h"
#include "common/pixel.h"
#include "targa/byte_cursor.h"
#include "targa/header.h"
#include "targa/targa.h"

namespace zoetra::targa {

inline constexpr std::uint8_t kRunPacket = 0x80;
inline constexpr std::uint8_t kPacketCountMask = 0x7F;

// True when the run-length data at `in` holds `pixels` pixels of
// `bytes_per_pixel` bytes in full.
bool run_length_complete(ByteCursor in, std::size_t bytes_per_pixel, std::size_t pixels);

// Raw 24-bit pixels, blue, green, red, to HiColor by truncation.
void truncate_bgr24(const std::uint8_t* __restrict bgr, int count, HiColor* __restrict out);

// The run-length decoder. Packets run on across row ends, so they are
// decoded as one stream of pixels: each call puts the next `count` pixels,
// and what its last packet holds past them, at `out`.
inline constexpr std::size_t kLongestPacket = kPacketCountMask + 1;
// A packet of up to kShort pixels is put as kShort pixels, the surplus
// written over by the packets after it, so that the usual short packets take
// no branch on their length; buffers leave that much room past the longest
// overrun.
inline constexpr std::size_t kShort = 4;
inline constexpr std::size_t kOverrun = kLongestPacket - 1 + kShort;

template <std::size_t kBytes>
class PacketStream {
 public:
  // `pixels`: those the picture holds; packets past them are never read.
  // With `more`, `data` is only the first part of them, the rest asked for
  // as it is needed.
  PacketStream(std::span<const std::uint8_t> data, std::size_t pixels, MoreBytes* more)
      : at_(data.data()), end_(data.data() + data.size()), left_(pixels), more_(more) {}

  // Puts at least `count` pixels, at most the picture's remaining ones, at
  // `out` (plus at most kOverrun pixels' room written past them) and returns
  // how many it put: the rest of the last packet's ones too. 0 when the data
  // ends first.
  template <typename Sink>
  std::size_t decode(typename Sink::Unit* out, std::size_t count, const Sink& sink) {
    // Where every packet a stretch of pixels can start holds all its bytes
    // and pixels, and the reads of a short packet stay inside the data, no
    // packet needs a check of its own. Only the end of a picture takes the
    // checked path.
    constexpr std::size_t kStretch = 1024;
    constexpr std::size_t kMost = kStretch + kLongestPacket - 1;
    constexpr std::size_t kReadPast = kShort * kBytes + 4;
    std::size_t done = 0;
    while (done < count) {
      // Bytes enough for the next stretch, or for all the picture has left.
      const std::size_t needed = (1 + kBytes) * std::min(left_, kMost) + kReadPast;
      if (static_cast<std::size_t>(end_ - at_) < needed && more_ != nullptr) {
        const std::span<const std::uint8_t> unread(at_, end_);
        const std::span<const std::uint8_t> now = more_->more(unread);
        if (now.size() == unread.size()) more_ = nullptr;  // the end of the file
        at_ = now.data();
        end_ = now.data() + now.size();
        continue;
      }
      if (left_ < kMost || static_cast<std::size_t>(end_ - at_) < needed) break;
      done += decode_unchecked(out + done * Sink::kUnits, std::min(count - done, kStretch), sink);
    }
    if (done < count) {
      const std::size_t more = decode_checked(out + done * Sink::kUnits, count - done, sink);
      if (more == 0) return 0;
      done += more;
    }
    return done;
  }

 private:
  template <typename Sink>
  std::size_t decode_unchecked(typename Sink::Unit* out, std::size_t count, const Sink& sink) {
    const std::uint8_t* p = at_;
    std::size_t done = 0;
    while (done < count) {
      const unsigned head = *p;
      const std::size_t n = (head & kPacketCountMask) + 1u;
      typename Sink::Unit* to = out + done * Sink::kUnits;
      if (head & kRunPacket) {
        if (n <= kShort) {
          sink.short_run(p + 1, to);
        } else {
          sink.run(p + 1, n, to);
        }
        p += 1 + kBytes;
      } else {
        if (n <= kShort) {
          sink.short_literal(p + 1, to);
        } else {
          sink.literal(p + 1, n, to);
        }
        p += 1 + n * kBytes;
      }
      done += n;
    }
    at_ = p;
    left_ -= done;
    return done;
  }

  // Every packet checked against the data's end; a packet only needs the
  // pixels that the picture still uses.
  template <typename Sink>
  std::size_t decode_checked(typename Sink::Unit* out, std::size_t count, const Sink& sink) {
    std::size_t done = 0;
    while (done < count) {
      if (at_ == end_ || left_ == 0) return 0;
      const std::uint8_t head = *at_++;
      const std::size_t n = std::min<std::size_t>((head & kPacketCountMask) + 1u, left_);
      const bool run = (head & kRunPacket) != 0;
      const std::size_t bytes = run ? kBytes : n * kBytes;
      if (static_cast<std::size_t>(end_ - at_) < bytes) return 0;
      typename Sink::Unit* to = out + done * Sink::kUnits;
      if (run) {
        sink.run(at_, n, to);
      } else {
        sink.literal(at_, n, to);
      }
      at_ += bytes;
      done += n;
      left_ -= n;
    }
    return done;
  }

  const std::uint8_t* at_;
  const std::uint8_t* end_;
  std::size_t left_;  // pixels of the picture not yet decoded
  MoreBytes* more_;   // null once the file has ended, or when it came whole
};

// Packets converted straight to HiColor pixels. A short packet's pixels are
// read four bytes at a time, which the unchecked path leaves room for.
template <std::size_t kBytes, PixelKind kKind>
struct HiColorSink {
  using Unit = HiColor;
  static constexpr std::size_t kUnits = 1;
  const Palette* palette;

  HiColor one(const std::uint8_t* p) const {
    if constexpr (kKind == PixelKind::palette) {
      return (*palette)[p[0]];
    } else if constexpr (kKind == PixelKind::word) {
      return load_u16(p);
    } else {
      return hicolor_from_bgr(p[0], p[1], p[2]);
    }
  }
  // The same from a 32-bit load, which may run past the pixel.
  HiColor wide(const std::uint8_t* p) const {
    if constexpr (kKind == PixelKind::bgr) {
      const std::uint32_t x = load_u32(p);
      return static_cast<HiColor>((x >> 9 & 0x7C00u) | (x >> 6 & 0x03E0u) | (x >> 3 & 0x001Fu));
    } else {
      return one(p);
    }
  }

  void run(const std::uint8_t* p, std::size_t n, HiColor* out) const {
    std::fill_n(out, n, one(p));
  }
  void literal(const std::uint8_t* p, std::size_t n, HiColor* out) const {
    if constexpr (kKind == PixelKind::bgr && kBytes == 3) {
      truncate_bgr24(p, static_cast<int>(n), out);
    } else {
      for (std::size_t i = 0; i < n; ++i) out[i] = one(p + i * kBytes);
    }
  }
  void short_run(const std::uint8_t* p, HiColor* out) const {
    const std::uint64_t four = wide(p) * std::uint64_t{0x0001'0001'0001'0001};
    std::memcpy(out, &four, sizeof four);
  }
  void short_literal(const std::uint8_t* p, HiColor* out) const {
    for (std::size_t i = 0; i < kShort; ++i) out[i] = wide(p + i * kBytes);
  }
};

// Packets expanded to pixels as stored, for the error diffusion.
template <std::size_t kBytes>
struct StoredSink {
  using Unit = std::uint8_t;
  static constexpr std::size_t kUnits = kBytes;

  void run(const std::uint8_t* p, std::size_t n, std::uint8_t* out) const {
    for (std::size_t i = 0; i < n; ++i) std::memcpy(out + i * kBytes, p, kBytes);
  }
  void literal(const std::uint8_t* p, std::size_t n, std::uint8_t* out) const {
    std::memcpy(out, p, n * kBytes);
  }
  // A 3-byte pixel goes out as overlapping 4-byte stores, each one's last
  // byte written over by the next (the last one's lies in the surplus).
  void short_run(const std::uint8_t* p, std::uint8_t* out) const {
    if constexpr (kBytes == 3) {
      std::uint32_t x;
      std::memcpy(&x, p, sizeof x);
      for (std::size_t i = 0; i < kShort; ++i) std::memcpy(out + i * kBytes, &x, sizeof x);
    } else {
      run(p, kShort, out);
    }
  }
  void short_literal(const std::uint8_t* p, std::uint8_t* out) const {
    std::memcpy(out, p, kShort * kBytes);
  }
};

}  // namespace zoetra::targa
