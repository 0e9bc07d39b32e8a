// Targa decoding.
//
// File layout (all numbers little-endian):
//   18-byte header
//     0  ID length            image-ID bytes after the header, skipped
//     1  colour-map type      non-zero: a colour map follows the ID
//     2  image type           0..11, row of the format table
//     3  first map index      ignored: map entry k is palette entry k
//     5  colour-map length    signed 16-bit entry count
//     7  map entry size       bits; bytes = bits / 8
//     8  x, y origin          ignored
//    12  width, height        signed 16-bit, 1..1024 each
//    16  pixel depth          bits; 15 reads as 16; bytes = bits / 8
//    17  descriptor           0x20: first stored row is the top row,
//                             0x10: rows are stored right to left
//   image ID, colour map, then the pixel rows, raw or run-length coded:
//   a packet byte with bit 7 set repeats the one pixel after it
//   (byte & 0x7F) + 1 times; otherwise byte + 1 pixels follow. Packets run on
//   across row ends.
//
// A refused file leaves the canvas as it was: every length is checked (the
// run-length packets by a walk over their bytes) before the first pixel is
// drawn.

#include "targa/targa.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "common/bytes.h"
#include "common/pixel.h"
#include "targa/byte_cursor.h"
#include "targa/dither.h"

namespace zoetra::targa {

namespace {

constexpr std::size_t kHeaderBytes = 18;
constexpr int kMaxSide = 1024;
constexpr int kMaxPixelBytes = 4;
constexpr int kImageTypeCount = 12;
constexpr int kPaletteEntries = 256;
constexpr std::uint8_t kRightToLeft = 0x10;
constexpr std::uint8_t kTopDown = 0x20;
constexpr std::uint8_t kRunPacket = 0x80;
constexpr std::uint8_t kPacketCountMask = 0x7F;
constexpr HiColor kNoTopBit = 0x7FFF;

// One supported combination of image type and bytes per pixel.
enum class Format : std::uint8_t {
  unsupported,
  index8,
  index16,
  true16,
  true24,
  true32,
  grey8,
  rle_index8,
  rle_index16,
  rle_true16,
  rle_true24,
  rle_true32,
  rle_grey8,
};

// Rows: image types 0..11; columns: 1..4 bytes per pixel.
constexpr std::array<std::array<Format, kMaxPixelBytes>, kImageTypeCount> kFormatTable = [] {
  using F = Format;
  std::array<std::array<Format, kMaxPixelBytes>, kImageTypeCount> table{};
  table[1] = {F::index8, F::index16, F::unsupported, F::unsupported};
  table[2] = {F::unsupported, F::true16, F::true24, F::true32};
  table[3] = {F::grey8, F::unsupported, F::unsupported, F::unsupported};
  table[9] = {F::rle_index8, F::rle_index16, F::unsupported, F::unsupported};
  table[10] = {F::unsupported, F::rle_true16, F::rle_true24, F::rle_true32};
  table[11] = {F::rle_grey8, F::unsupported, F::unsupported, F::unsupported};
  return table;
}();

// How a stored pixel becomes a HiColor pixel.
enum class PixelKind : std::uint8_t {
  palette,  // the low byte picks a palette entry (grey pictures: the grey ramp)
  word,     // a 16-bit word copied unchanged, bit 15 included
  bgr,      // blue, green, red bytes (and alpha, ignored)
};

constexpr bool is_colour_mapped(Format f) {
  return f == Format::index8 || f == Format::index16 || f == Format::rle_index8 ||
         f == Format::rle_index16;
}

constexpr bool is_run_length(Format f) {
  return f > Format::grey8;
}

constexpr PixelKind kind_of(Format f) {
  switch (f) {
    case Format::true16:
    case Format::rle_true16:
      return PixelKind::word;
    case Format::true24:
    case Format::true32:
    case Format::rle_true24:
    case Format::rle_true32:
      return PixelKind::bgr;
    default:
      return PixelKind::palette;
  }
}

using Palette = std::array<HiColor, kPaletteEntries>;

// Entry i holds grey level i / 8 in all three components.
constexpr Palette kGreyRamp = [] {
  Palette ramp{};
  for (int i = 0; i < kPaletteEntries; ++i) {
    const auto g = static_cast<std::uint8_t>(i);
    ramp[static_cast<std::size_t>(i)] = hicolor_from_bgr(g, g, g);
  }
  return ramp;
}();

struct Header {
  std::uint8_t id_length;
  std::uint8_t colour_map_type;
  std::uint8_t image_type;
  std::int16_t colour_map_length;
  std::uint8_t entry_bits;
  std::int16_t width;
  std::int16_t height;
  std::uint8_t depth;
  std::uint8_t descriptor;
};

Header parse_header(std::span<const std::uint8_t, kHeaderBytes> h) {
  return Header{
      .id_length = h[0],
      .colour_map_type = h[1],
      .image_type = h[2],
      .colour_map_length = static_cast<std::int16_t>(load_u16(&h[5])),
      .entry_bits = h[7],
      .width = static_cast<std::int16_t>(load_u16(&h[12])),
      .height = static_cast<std::int16_t>(load_u16(&h[14])),
      .depth = h[16],
      .descriptor = h[17],
  };
}

// Map entries replace palette entries 0, 1, 2 ...; entries past 256 are
// ignored. Bit 15 of a 16-bit entry is dropped.
void fill_palette(Palette& palette, std::span<const std::uint8_t> map, int entry_bytes) {
  const std::size_t bytes = static_cast<std::size_t>(entry_bytes);
  const std::size_t count = std::min<std::size_t>(map.size() / bytes, kPaletteEntries);
  for (std::size_t k = 0; k < count; ++k) {
    const std::uint8_t* e = map.data() + k * bytes;
    palette[k] = entry_bytes == 2 ? static_cast<HiColor>(load_u16(e) & kNoTopBit)
                                  : hicolor_from_bgr(e[0], e[1], e[2]);
  }
}

Placement place(int width, int height) {
  return centred_placement(width, height);
}

// True when the run-length data holds `pixels` pixels in full. A packet only
// needs the pixels that the picture still uses. Far from the end of both the
// data and the picture, a batch of packets needs one check for all of them.
template <std::size_t kBytes>
bool run_length_complete(std::span<const std::uint8_t> data, std::size_t pixels) {
  constexpr std::size_t kBatch = 16;
  constexpr std::size_t kLongestBytes = 1 + (kPacketCountMask + 1u) * kBytes;
  const std::uint8_t* p = data.data();
  const std::uint8_t* const end = p + data.size();
  while (pixels >= kBatch * (kPacketCountMask + 1u) &&
         static_cast<std::size_t>(end - p) >= kBatch * kLongestBytes) {
    for (std::size_t k = 0; k < kBatch; ++k) {
      const unsigned head = *p;
      const std::size_t n = (head & kPacketCountMask) + 1u;
      // A branch, not a select: runs, the usual packets, then step on
      // without waiting for the load of their head byte.
      if (head & kRunPacket) [[likely]] {
        p += 1 + kBytes;
      } else {
        p += 1 + n * kBytes;
      }
      pixels -= n;
    }
  }
  while (pixels > 0) {
    if (p >= end) return false;
    const std::uint8_t head = *p;
    const std::size_t used = std::min<std::size_t>((head & kPacketCountMask) + 1u, pixels);
    const std::size_t bytes = 1 + ((head & kRunPacket) ? kBytes : used * kBytes);
    if (static_cast<std::size_t>(end - p) < bytes) return false;
    p += bytes;
    pixels -= used;
  }
  return true;
}

bool run_length_complete(ByteCursor in, std::size_t bytes_per_pixel, std::size_t pixels) {
  const std::span<const std::uint8_t> data = *in.take(in.remaining());
  switch (bytes_per_pixel) {
    case 1:
      return run_length_complete<1>(data, pixels);
    case 2:
      return run_length_complete<2>(data, pixels);
    case 3:
      return run_length_complete<3>(data, pixels);
    default:
      return run_length_complete<4>(data, pixels);
  }
}

// The common case, raw 24-bit rows shown left to right without dithering, in
// a form that vectorises where the processor allows it. The clone resolver
// runs before a thread sanitizer's runtime is up, so such builds go without.
#if defined(__x86_64__) && defined(__has_attribute) && !defined(__SANITIZE_THREAD__)
#if __has_attribute(target_clones)
__attribute__((target_clones("avx2", "default")))
#endif
#endif
void truncate_bgr24(const std::uint8_t* __restrict bgr, int count, HiColor* __restrict out) {
  for (int i = 0; i < count; ++i) {
    out[i] = static_cast<HiColor>((bgr[3 * i + 2] >> 3) << 10 | (bgr[3 * i + 1] >> 3) << 5 |
                                  (bgr[3 * i] >> 3));
  }
}

// The run-length decoder. Packets run on across row ends, so they are
// decoded as one stream of pixels: each call puts the next `count` pixels,
// and what its last packet holds past them, at `out`.
constexpr std::size_t kLongestPacket = kPacketCountMask + 1;
// A packet of up to kShort pixels is put as kShort pixels, the surplus
// written over by the packets after it, so that the usual short packets take
// no branch on their length; buffers leave that much room past the longest
// overrun.
constexpr std::size_t kShort = 4;
constexpr std::size_t kOverrun = kLongestPacket - 1 + kShort;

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

// Everything one row needs to reach the canvas.
struct RowDrawer {
  PixelKind kind;
  bool mirrored;
  int width;
  int visible;
  const Palette* palette;
  Ditherer* ditherer;  // set only when dithering

  // Draws the first `visible` pixels, in picture order, of a row stored with
  // kBytes per pixel.
  template <std::size_t kBytes>
  void draw(const std::uint8_t* row, HiColor* out) const {
    if (mirrored) {
      draw_in_order<kBytes, true>(row + static_cast<std::size_t>(width - 1) * kBytes, out);
    } else {
      draw_in_order<kBytes, false>(row, out);
    }
  }

 private:
  // `first` is the stored pixel shown leftmost.
  template <std::size_t kBytes, bool kMirrored>
  void draw_in_order(const std::uint8_t* first, HiColor* out) const {
    constexpr std::ptrdiff_t kStep =
        kMirrored ? -static_cast<std::ptrdiff_t>(kBytes) : static_cast<std::ptrdiff_t>(kBytes);
    auto pixel = [first](int i) { return first + i * kStep; };
    switch (kind) {
      case PixelKind::palette:
        for (int i = 0; i < visible; ++i) out[i] = (*palette)[pixel(i)[0]];
        return;
      case PixelKind::word:
        if constexpr (kBytes >= 2) {
          for (int i = 0; i < visible; ++i) out[i] = load_u16(pixel(i));
        }
        return;
      case PixelKind::bgr:
        if constexpr (kBytes >= 3) {
          if (ditherer != nullptr) {
            ditherer->convert_row<kStep>(first, visible, out);
          } else if constexpr (kBytes == 3 && !kMirrored) {
            truncate_bgr24(first, visible, out);
          } else {
            for (int i = 0; i < visible; ++i) {
              const std::uint8_t* p = pixel(i);
              out[i] = hicolor_from_bgr(p[0], p[1], p[2]);
            }
          }
        }
        return;
    }
  }
};

// Draws the rows of a picture whose pixel data, raw or run-length coded, has
// been checked to be complete.
class PictureDrawer {
 public:
  PictureDrawer(const RowDrawer& row, const Placement& at, int height, bool top_down,
                FrameCanvas& canvas)
      : drawer_(row),
        at_(at),
        height_(height),
        step_(top_down ? 1 : -1),
        row_(top_down ? at.top : at.top + height - 1),
        canvas_(canvas) {}

  // Stored rows [first, end) of a raw picture; `rows` holds row `first`.
  template <std::size_t kBytes>
  void draw_raw(const std::uint8_t* rows, int first, int end) {
    const std::size_t row_bytes = static_cast<std::size_t>(drawer_.width) * kBytes;
    row_ += first * step_;
    if (drawer_.ditherer != nullptr) {
      std::array<const std::uint8_t*, Ditherer::kBand> band;
      for (int r = first; r < end; r += Ditherer::kBand) {
        const int count = std::min(Ditherer::kBand, end - r);
        for (int k = 0; k < count; ++k) {
          band[static_cast<std::size_t>(k)] =
              rows + static_cast<std::size_t>(r - first + k) * row_bytes;
        }
        draw_dithered<kBytes>(band.data(), count);
      }
      return;
    }
    for (int r = first; r < end; ++r)
      draw_next<kBytes>(rows + static_cast<std::size_t>(r - first) * row_bytes);
  }

  // Up to Ditherer::kBand stored rows, in file order, through the error
  // diffusion; rows below the canvas are skipped.
  template <std::size_t kBytes>
  void draw_dithered(const std::uint8_t* const* stored, int count) {
    if constexpr (kBytes >= 3) {
      std::array<const std::uint8_t*, Ditherer::kBand> firsts;
      std::array<HiColor*, Ditherer::kBand> outs;
      int drawn = 0;
      for (int k = 0; k < count; ++k) {
        if (row_ <= at_.bottom) {
          const std::uint8_t* row = stored[k];
          if (drawer_.mirrored) row += static_cast<std::size_t>(drawer_.width - 1) * kBytes;
          firsts[static_cast<std::size_t>(drawn)] = row;
          outs[static_cast<std::size_t>(drawn)] = canvas_.row(row_).data() + at_.left;
          ++drawn;
        }
        row_ += step_;
      }
      constexpr auto kStep = static_cast<std::ptrdiff_t>(kBytes);
      if (drawer_.mirrored) {
        drawer_.ditherer->convert_rows<-kStep>(firsts.data(), outs.data(), drawn, drawer_.visible);
      } else {
        drawer_.ditherer->convert_rows<kStep>(firsts.data(), outs.data(), drawn, drawer_.visible);
      }
    }
  }

  int width() const { return drawer_.width; }

  template <std::size_t kBytes>
  bool draw_run_length(ByteCursor& in, MoreBytes* more) {
    PacketStream<kBytes> packets(
        *in.take(in.remaining()),
        static_cast<std::size_t>(drawer_.width) * static_cast<std::size_t>(height_), more);
    if (drawer_.ditherer == nullptr) return draw_run_length_converted<kBytes>(packets);
    // Bands of stored rows, one after the other in one buffer, as the
    // packets give them; what the last packet put past the band moves to
    // the front.
    const auto width = static_cast<std::size_t>(drawer_.width);
    std::array<std::uint8_t, (Ditherer::kBand * kMaxSide + kOverrun) * kBytes> decoded;
    std::array<const std::uint8_t*, Ditherer::kBand> band;
    std::size_t have = 0;  // pixels in the buffer
    for (int r = 0; r < height_; r += Ditherer::kBand) {
      const int count = std::min(Ditherer::kBand, height_ - r);
      const std::size_t wanted = static_cast<std::size_t>(count) * width;
      if (have < wanted) {
        const std::size_t put =
            packets.decode(decoded.data() + have * kBytes, wanted - have, StoredSink<kBytes>{});
        if (put == 0) return false;
        have += put;
      }
      for (int k = 0; k < count; ++k) {
        band[static_cast<std::size_t>(k)] =
            decoded.data() + static_cast<std::size_t>(k) * width * kBytes;
      }
      draw_dithered<kBytes>(band.data(), count);
      std::memmove(decoded.data(), decoded.data() + wanted * kBytes, (have - wanted) * kBytes);
      have -= wanted;
      if (step_ > 0 && row_ > at_.bottom) break;  // the rest lies below the canvas
    }
    return true;
  }

  // Without dithering every pixel converts on its own, so packets convert
  // straight to HiColor rows.
  template <std::size_t kBytes>
  bool draw_run_length_converted(PacketStream<kBytes>& packets) {
    switch (drawer_.kind) {
      case PixelKind::palette:
        return draw_converted(packets, HiColorSink<kBytes, PixelKind::palette>{drawer_.palette});
      case PixelKind::word:
        if constexpr (kBytes == 2) {
          return draw_converted(packets, HiColorSink<kBytes, PixelKind::word>{drawer_.palette});
        }
        break;
      case PixelKind::bgr:
        if constexpr (kBytes >= 3) {
          return draw_converted(packets, HiColorSink<kBytes, PixelKind::bgr>{drawer_.palette});
        }
        break;
    }
    return false;
  }

  // A full row goes onto the canvas and what the last packet put past it
  // moves to the front.
  template <std::size_t kBytes, typename Sink>
  bool draw_converted(PacketStream<kBytes>& packets, const Sink& sink) {
    const auto width = static_cast<std::size_t>(drawer_.width);
    std::array<HiColor, kMaxSide + kOverrun> buffer;
    std::size_t have = 0;  // pixels in the buffer
    int r = 0;
    // The rows of a picture as wide as the canvas, stored top-down, lie one
    // after the other there too: the packets go straight onto the canvas,
    // but for the last row drawn, past which those of a picture taller than
    // the canvas would run. What lands on that row moves to the buffer.
    if (width == kCanvasWidth && !drawer_.mirrored && step_ > 0) {
      const int rows = std::min(height_, at_.bottom - row_ + 1) - 1;
      if (rows > 0) {
        HiColor* const out = canvas_.row(row_).data();
        const std::size_t count = static_cast<std::size_t>(rows) * width;
        const std::size_t put = packets.decode(out, count, sink);
        if (put == 0) return false;
        have = put - count;
        std::copy_n(out + count, have, buffer.begin());
        r = rows;
        row_ += rows;
      }
    }
    for (; r < height_; ++r) {
      if (have < width) {
        const std::size_t put = packets.decode(buffer.data() + have, width - have, sink);
        if (put == 0) return false;
        have += put;
      }
      if (row_ <= at_.bottom) {
        HiColor* out = canvas_.row(row_).data() + at_.left;
        if (drawer_.mirrored) {
          for (int i = 0; i < drawer_.visible; ++i) {
            out[i] = buffer[width - 1 - static_cast<std::size_t>(i)];
          }
        } else {
          std::copy_n(buffer.begin(), drawer_.visible, out);
        }
      }
      std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(width),
                buffer.begin() + static_cast<std::ptrdiff_t>(have), buffer.begin());
      have -= width;
      row_ += step_;
      if (step_ > 0 && row_ > at_.bottom) break;  // the rest lies below the canvas
    }
    return true;
  }

 private:
  // Rows are drawn in file order; rows below the canvas are skipped.
  template <std::size_t kBytes>
  void draw_next(const std::uint8_t* stored) {
    if (row_ <= at_.bottom) drawer_.draw<kBytes>(stored, canvas_.row(row_).data() + at_.left);
    row_ += step_;
  }

  const RowDrawer& drawer_;
  Placement at_;
  int height_;
  int step_;
  int row_;  // canvas row of the next stored row
  FrameCanvas& canvas_;
};

template <std::size_t kBytes>
bool draw_picture(PictureDrawer& picture, bool run_length, ByteCursor& in, int first, int end,
                  MoreBytes* more) {
  if (run_length) return picture.draw_run_length<kBytes>(in, more);
  const std::size_t row_bytes = static_cast<std::size_t>(picture.width()) * kBytes;
  picture.draw_raw<kBytes>(
      in.take(in.remaining())->data() + static_cast<std::size_t>(first) * row_bytes, first, end);
  return true;
}

int bytes_per_pixel_of(const Header& h) {
  return (h.depth == 15 ? 16 : h.depth) / 8;
}

Format format_of(const Header& h) {
  const int bytes_per_pixel = bytes_per_pixel_of(h);
  if (h.image_type >= kImageTypeCount || bytes_per_pixel < 1 || bytes_per_pixel > kMaxPixelBytes) {
    return Format::unsupported;
  }
  return kFormatTable[h.image_type][static_cast<std::size_t>(bytes_per_pixel - 1)];
}

// What the header, image ID and colour map give, with `in` left at the
// first byte of pixel data.
struct Prepared {
  Header header;
  Format format;
  int bytes_per_pixel;
  Palette palette;
};

Outcome prepare(ByteCursor& in, Prepared& p, int max_side = kMaxSide) {
  const auto header_bytes = in.take(kHeaderBytes);
  if (!header_bytes) return Cause::header_cut_short;
  const Header h = parse_header(header_bytes->first<kHeaderBytes>());
  p.header = h;
  p.bytes_per_pixel = bytes_per_pixel_of(h);
  p.format = format_of(h);
  const int entry_bytes = h.entry_bits / 8;
  if (p.format == Format::unsupported) return Cause::unsupported_kind;
  if (h.width < 1 || h.height < 1) return Cause::no_pixels;
  if (h.width > max_side || h.height > max_side) return Cause::too_large;
  if (!in.skip(h.id_length)) return Cause::image_id_cut_short;
  if (is_colour_mapped(p.format) && (entry_bytes < 2 || entry_bytes > 4)) {
    return Cause::bad_map_entry;
  }
  // Only a colour-mapped picture takes colours from the map; any other
  // picture just skips it. A negative length means no map.
  p.palette = kGreyRamp;
  if (h.colour_map_type != 0 && h.colour_map_length > 0) {
    const auto map = in.take(static_cast<std::size_t>(h.colour_map_length) *
                             static_cast<std::size_t>(entry_bytes));
    if (!map) return Cause::colour_map_cut_short;
    if (is_colour_mapped(p.format)) fill_palette(p.palette, *map, entry_bytes);
  }
  return Cause::none;
}

RowDrawer row_drawer_for(const Prepared& p, const Placement& at, bool dither, Ditherer& ditherer) {
  const PixelKind kind = kind_of(p.format);
  return RowDrawer{
      .kind = kind,
      .mirrored = (p.header.descriptor & kRightToLeft) != 0,
      .width = p.header.width,
      .visible = at.visible,
      .palette = &p.palette,
      .ditherer = dither && kind == PixelKind::bgr ? &ditherer : nullptr,
  };
}

}  // namespace

namespace {

// decode_targa, past the header, image ID and colour map: `in` is at the
// pixel data, whose rest `more` gives when set (a run-length picture that
// needs no walk first).
Outcome decode_prepared(const Prepared& p, ByteCursor& in, bool dither, FrameCanvas& canvas,
                        Checks checks, MoreBytes* more) {
  const int width = p.header.width;
  const int height = p.header.height;
  const std::size_t row_bytes =
      static_cast<std::size_t>(width) * static_cast<std::size_t>(p.bytes_per_pixel);
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const bool run_length = is_run_length(p.format);
  const Placement at = place(width, height);
  // Drawing a picture stored top-down stops at the canvas's last row, before
  // packets of the rows below it: those are walked first in any case.
  const bool stops_early = (p.header.descriptor & kTopDown) != 0 && at.top + height - 1 > at.bottom;
  const bool walk_first = checks == Checks::first || stops_early;
  if (run_length) {
    if (walk_first &&
        !run_length_complete(in, static_cast<std::size_t>(p.bytes_per_pixel), pixels)) {
      return Cause::packets_cut_short;
    }
  } else if (in.remaining() < row_bytes * static_cast<std::size_t>(height)) {
    return Cause::pixels_cut_short;
  }

  Ditherer ditherer;
  const RowDrawer row_drawer = row_drawer_for(p, at, dither, ditherer);
  PictureDrawer picture(row_drawer, at, height, (p.header.descriptor & kTopDown) != 0, canvas);
  bool drawn = false;
  switch (p.bytes_per_pixel) {
    case 1:
      drawn = draw_picture<1>(picture, run_length, in, 0, height, more);
      break;
    case 2:
      drawn = draw_picture<2>(picture, run_length, in, 0, height, more);
      break;
    case 3:
      drawn = draw_picture<3>(picture, run_length, in, 0, height, more);
      break;
    default:
      drawn = draw_picture<4>(picture, run_length, in, 0, height, more);
      break;
  }
  // Packets that stop short of the last pixel, when not walked above.
  return drawn ? Cause::none : Cause::packets_cut_short;
}

// The pixel data of a run-length picture that may be drawn as it is read.
bool streams(const Prepared& p) {
  const Placement at = place(p.header.width, p.header.height);
  const bool stops_early =
      (p.header.descriptor & kTopDown) != 0 && at.top + p.header.height - 1 > at.bottom;
  return is_run_length(p.format) && !stops_early;
}

}  // namespace

Outcome decode_targa(std::span<const std::uint8_t> file, bool dither, FrameCanvas& canvas,
                     Checks checks) {
  ByteCursor in(file);
  Prepared p{};
  if (const Outcome prepared = prepare(in, p); prepared.failed()) return prepared;
  return decode_prepared(p, in, dither, canvas, checks, nullptr);
}

std::optional<Outcome> decode_run_length_read(std::span<const std::uint8_t> head, bool dither,
                                              FrameCanvas& canvas, MoreBytes& more) {
  ByteCursor in(head);
  Prepared p{};
  if (prepare(in, p).failed() || !streams(p)) return std::nullopt;
  return decode_prepared(p, in, dither, canvas, Checks::as_drawn, &more);
}

std::optional<RawRows> RawRows::start(std::span<const std::uint8_t> head, bool dither) {
  ByteCursor in(head);
  Prepared p{};
  if (prepare(in, p).failed() || is_run_length(p.format)) return std::nullopt;
  RawRows rows;
  rows.data_offset_ = head.size() - in.remaining();
  rows.row_bytes_ =
      static_cast<std::size_t>(p.header.width) * static_cast<std::size_t>(p.bytes_per_pixel);
  rows.rows_ = p.header.height;
  rows.dither_ = dither;
  std::copy_n(head.begin(), kHeaderBytes, rows.header_.begin());
  rows.palette_ = p.palette;
  return rows;
}

void RawRows::draw(std::span<const std::uint8_t> rows, FrameCanvas& canvas) {
  const int count = std::min(static_cast<int>(rows.size() / row_bytes_), rows_ - drawn_);
  if (count <= 0) return;
  Prepared p{};
  p.header =
      parse_header(std::span<const std::uint8_t, kHeaderBytes>(header_.data(), kHeaderBytes));
  p.format = format_of(p.header);
  p.bytes_per_pixel = bytes_per_pixel_of(p.header);
  p.palette = palette_;
  const Placement at = place(p.header.width, p.header.height);
  const RowDrawer row_drawer = row_drawer_for(p, at, dither_, ditherer_);
  PictureDrawer picture(row_drawer, at, rows_, (p.header.descriptor & kTopDown) != 0, canvas);
  const int first = drawn_;
  switch (p.bytes_per_pixel) {
    case 1:
      picture.draw_raw<1>(rows.data(), first, first + count);
      break;
    case 2:
      picture.draw_raw<2>(rows.data(), first, first + count);
      break;
    case 3:
      picture.draw_raw<3>(rows.data(), first, first + count);
      break;
    default:
      picture.draw_raw<4>(rows.data(), first, first + count);
      break;
  }
  drawn_ += count;
}

namespace {

// Colour-map entries at 8 bits a component, for rows that are scaled or
// composed rather than reduced at once.
using WidePalette = std::array<std::array<std::uint8_t, 4>, kPaletteEntries>;

constexpr std::uint8_t widen5(unsigned v) {
  return static_cast<std::uint8_t>(v << 3 | v >> 2);
}

WidePalette wide_palette(const Prepared& p, std::span<const std::uint8_t> map) {
  WidePalette wide{};
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const auto g = static_cast<std::uint8_t>(i);
    wide[i] = {g, g, g, 0xFF};
  }
  if (!is_colour_mapped(p.format)) return wide;
  const auto bytes = static_cast<std::size_t>(p.header.entry_bits / 8);
  const std::size_t count = std::min<std::size_t>(map.size() / bytes, kPaletteEntries);
  for (std::size_t k = 0; k < count; ++k) {
    const std::uint8_t* e = map.data() + k * bytes;
    if (bytes == 2) {
      const unsigned w = load_u16(e);
      wide[k] = {widen5(w & 0x1F), widen5(w >> 5 & 0x1F), widen5(w >> 10 & 0x1F), 0xFF};
    } else {
      wide[k] = {e[0], e[1], e[2], 0xFF};
    }
  }
  return wide;
}

// Stored pixels to blue, green, red and alpha, in picture order.
template <std::size_t kBytes>
void widen_row(const std::uint8_t* stored, int width, bool mirrored, PixelKind kind,
               const WidePalette& palette, std::uint8_t* out) {
  for (int i = 0; i < width; ++i) {
    const std::uint8_t* p =
        stored + static_cast<std::size_t>(mirrored ? width - 1 - i : i) * kBytes;
    std::uint8_t* o = out + static_cast<std::size_t>(i) * 4;
    if (kind == PixelKind::palette) {
      std::memcpy(o, palette[p[0]].data(), 4);
    } else if (kind == PixelKind::word) {
      const unsigned w = load_u16(p);
      o[0] = widen5(w & 0x1F);
      o[1] = widen5(w >> 5 & 0x1F);
      o[2] = widen5(w >> 10 & 0x1F);
      o[3] = 0xFF;
    } else {
      o[0] = p[0];
      o[1] = p[1];
      o[2] = p[2];
      o[3] = kBytes == 4 ? p[kBytes - 1] : 0xFF;
    }
  }
}

// The bytes of the pixel data as they are needed: from the head, then from
// `more`.
class RowBytes {
 public:
  RowBytes(std::span<const std::uint8_t> rest, MoreBytes* more) : at_(rest), more_(more) {}

  // The next `count` bytes, or nothing once the file has ended before them.
  const std::uint8_t* take(std::size_t count) {
    while (at_.size() < count && more_ != nullptr) {
      const std::span<const std::uint8_t> now = more_->more(at_);
      if (now.size() == at_.size()) more_ = nullptr;
      at_ = now;
    }
    if (at_.size() < count) return nullptr;
    const std::uint8_t* taken = at_.data();
    at_ = at_.subspan(count);
    return taken;
  }

  std::span<const std::uint8_t> rest() const { return at_; }
  MoreBytes* more() const { return more_; }

 private:
  std::span<const std::uint8_t> at_;
  MoreBytes* more_;
};

template <std::size_t kBytes>
Outcome read_rows(const Prepared& p, const WidePalette& palette, ByteCursor& in, MoreBytes* more,
                  RowReceiver& rows) {
  const int width = p.header.width;
  const int height = p.header.height;
  const bool bottom_up = (p.header.descriptor & kTopDown) == 0;
  const bool mirrored = (p.header.descriptor & kRightToLeft) != 0;
  const PixelKind kind = kind_of(p.format);
  const auto w = static_cast<std::size_t>(width);
  std::vector<std::uint8_t> wide(w * 4);
  const auto deliver = [&](int r, const std::uint8_t* stored) {
    widen_row<kBytes>(stored, width, mirrored, kind, palette, wide.data());
    rows.row(bottom_up ? height - 1 - r : r, wide);
  };
  if (!is_run_length(p.format)) {
    RowBytes bytes(*in.take(in.remaining()), more);
    for (int r = 0; r < height; ++r) {
      const std::uint8_t* stored = bytes.take(w * kBytes);
      if (stored == nullptr) return Cause::pixels_cut_short;
      deliver(r, stored);
    }
    return Cause::none;
  }
  PacketStream<kBytes> packets(*in.take(in.remaining()), w * static_cast<std::size_t>(height),
                               more);
  std::vector<std::uint8_t> stored((w + kOverrun) * kBytes);
  std::size_t have = 0;  // pixels in `stored`
  for (int r = 0; r < height; ++r) {
    if (have < w) {
      const std::size_t put =
          packets.decode(stored.data() + have * kBytes, w - have, StoredSink<kBytes>{});
      if (put == 0) return Cause::packets_cut_short;
      have += put;
    }
    deliver(r, stored.data());
    std::memmove(stored.data(), stored.data() + w * kBytes, (have - w) * kBytes);
    have -= w;
  }
  return Cause::none;
}

}  // namespace

Outcome read_targa_rows(std::span<const std::uint8_t> head, MoreBytes* more, int max_side,
                        RowReceiver& rows) {
  ByteCursor in(head);
  Prepared p{};
  // The header, image ID and colour map must all be in the head.
  if (const Outcome prepared = prepare(in, p, max_side); prepared.failed()) return prepared;
  ByteCursor map_cursor(head);
  map_cursor.skip(kHeaderBytes + p.header.id_length);
  std::span<const std::uint8_t> map;
  if (p.header.colour_map_type != 0 && p.header.colour_map_length > 0) {
    map = *map_cursor.take(static_cast<std::size_t>(p.header.colour_map_length) *
                           static_cast<std::size_t>(p.header.entry_bits / 8));
  }
  const WidePalette palette = wide_palette(p, map);
  PictureShape shape;
  shape.width = p.header.width;
  shape.height = p.header.height;
  shape.bottom_up = (p.header.descriptor & kTopDown) == 0;
  shape.alpha = has_alpha(head);
  shape.true_colour = kind_of(p.format) == PixelKind::bgr;
  if (const LoadStatus status = rows.begin(shape); failed(status)) {
    return Outcome::refused_by_receiver(status);
  }
  switch (p.bytes_per_pixel) {
    case 1:
      return read_rows<1>(p, palette, in, more, rows);
    case 2:
      return read_rows<2>(p, palette, in, more, rows);
    case 3:
      return read_rows<3>(p, palette, in, more, rows);
    default:
      return read_rows<4>(p, palette, in, more, rows);
  }
}

bool covers_canvas(std::span<const std::uint8_t> file) {
  if (file.size() < kHeaderBytes) return false;
  const Header h = parse_header(file.first<kHeaderBytes>());
  return h.width >= kCanvasWidth && h.height >= kCanvasHeight;
}

std::optional<Size> header_size(std::span<const std::uint8_t> file) {
  if (file.size() < kHeaderBytes) return std::nullopt;
  const Header h = parse_header(file.first<kHeaderBytes>());
  if (format_of(h) == Format::unsupported) return std::nullopt;
  return Size{h.width, h.height};
}

bool has_alpha(std::span<const std::uint8_t> file) {
  if (file.size() < kHeaderBytes) return false;
  const Header h = parse_header(file.first<kHeaderBytes>());
  return bytes_per_pixel_of(h) == 4 && (h.descriptor & 0x0F) == 8;
}

}  // namespace zoetra::targa
