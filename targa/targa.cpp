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

// Where the picture lands: centred, cut at the canvas's last column and row.
struct Placement {
  int left;
  int top;
  int bottom;   // rows past it are not drawn; it only ever cuts tall pictures
  int visible;  // pixels of each row drawn, from column `left`
};

Placement place(int width, int height) {
  Placement p{};
  p.left = std::max((kLastColumn + 1 - width) / 2, 0);
  p.top = std::max((kLastRow + 1 - height) / 2, 0);
  const int right = std::min(p.left + width, kLastColumn);
  p.bottom = std::min(p.top + height, kLastRow);
  p.visible = std::min(right - p.left + 1, width);
  return p;
}

// True when the run-length data holds `pixels` pixels in full. A packet only
// needs the pixels that the picture still uses.
bool run_length_complete(ByteCursor in, std::size_t bytes_per_pixel, std::size_t pixels) {
  const std::span<const std::uint8_t> data = *in.take(in.remaining());
  std::size_t at = 0;
  while (pixels > 0) {
    if (at >= data.size()) return false;
    const std::uint8_t head = data[at];
    const std::size_t used = std::min<std::size_t>((head & kPacketCountMask) + 1u, pixels);
    at += 1 + ((head & kRunPacket) ? bytes_per_pixel : used * bytes_per_pixel);
    pixels -= used;
  }
  return at <= data.size();
}

// Run-length packets in progress, carried from row to row.
template <std::size_t kBytes>
class RunLengthReader {
 public:
  explicit RunLengthReader(ByteCursor& in) : in_(in) {}

  // Decodes the next `width` pixels into `row` as they stand in the file.
  bool read_row(std::uint8_t* row, std::size_t width) {
    while (width > 0) {
      if (left_ == 0 && !start_packet()) return false;
      const std::size_t n = std::min(left_, width);
      if (run_) {
        for (std::size_t i = 0; i < n; ++i) std::memcpy(row + i * kBytes, value_.data(), kBytes);
      } else {
        const auto bytes = in_.take(n * kBytes);
        if (!bytes) return false;
        std::memcpy(row, bytes->data(), bytes->size());
      }
      row += n * kBytes;
      width -= n;
      left_ -= n;
    }
    return true;
  }

 private:
  bool start_packet() {
    const auto head = in_.byte();
    if (!head) return false;
    left_ = (*head & kPacketCountMask) + 1u;
    run_ = (*head & kRunPacket) != 0;
    if (run_) {
      const auto bytes = in_.take(kBytes);
      if (!bytes) return false;
      std::memcpy(value_.data(), bytes->data(), kBytes);
    }
    return true;
  }

  ByteCursor& in_;
  std::size_t left_ = 0;  // pixels still to come from the current packet
  bool run_ = false;
  std::array<std::uint8_t, kBytes> value_{};
};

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
  bool draw_run_length(ByteCursor& in) {
    if (drawer_.ditherer == nullptr) return draw_run_length_converted<kBytes>(in);
    constexpr std::size_t kRowRoom = static_cast<std::size_t>(kMaxSide) * kBytes;
    std::array<std::uint8_t, Ditherer::kBand * kRowRoom> decoded;
    std::array<const std::uint8_t*, Ditherer::kBand> band;
    RunLengthReader<kBytes> reader(in);
    for (int r = 0; r < height_; r += Ditherer::kBand) {
      const int count = std::min(Ditherer::kBand, height_ - r);
      for (int k = 0; k < count; ++k) {
        std::uint8_t* row = decoded.data() + static_cast<std::size_t>(k) * kRowRoom;
        if (!reader.read_row(row, static_cast<std::size_t>(drawer_.width))) return false;
        band[static_cast<std::size_t>(k)] = row;
      }
      draw_dithered<kBytes>(band.data(), count);
      if (step_ > 0 && row_ > at_.bottom) break;  // the rest lies below the canvas
    }
    return true;
  }

  // Without dithering every pixel converts on its own, so packets convert
  // straight to HiColor rows.
  template <std::size_t kBytes>
  bool draw_run_length_converted(ByteCursor& in) {
    switch (drawer_.kind) {
      case PixelKind::palette: {
        const Palette& palette = *drawer_.palette;
        const auto one = [&palette](const std::uint8_t* p) { return palette[p[0]]; };
        return draw_run_length_with<kBytes>(
            in, one, [&](const std::uint8_t* p, std::size_t n, HiColor* out) {
              for (std::size_t i = 0; i < n; ++i) out[i] = palette[p[i * kBytes]];
            });
      }
      case PixelKind::word:
        if constexpr (kBytes == 2) {
          return draw_run_length_with<kBytes>(
              in, [](const std::uint8_t* p) { return load_u16(p); },
              [](const std::uint8_t* p, std::size_t n, HiColor* out) {
                for (std::size_t i = 0; i < n; ++i) out[i] = load_u16(p + 2 * i);
              });
        }
        break;
      case PixelKind::bgr:
        if constexpr (kBytes >= 3) {
          return draw_run_length_with<kBytes>(
              in, [](const std::uint8_t* p) { return hicolor_from_bgr(p[0], p[1], p[2]); },
              [](const std::uint8_t* p, std::size_t n, HiColor* out) {
                if constexpr (kBytes == 3) {
                  truncate_bgr24(p, static_cast<int>(n), out);
                } else {
                  for (std::size_t i = 0; i < n; ++i) {
                    out[i] = hicolor_from_bgr(p[i * kBytes], p[i * kBytes + 1], p[i * kBytes + 2]);
                  }
                }
              });
        }
        break;
    }
    return false;
  }

  // Packets are decoded one after the other into a row buffer, regardless of
  // row ends; a full row goes onto the canvas and what the packet put past
  // it moves to the front. A packet of up to kShort pixels is drawn as
  // kShort pixels, the surplus written over later, so that the usual short
  // packets take no branch on their kind or length.
  template <std::size_t kBytes, typename Convert, typename ConvertRaw>
  bool draw_run_length_with(ByteCursor& in, Convert convert, ConvertRaw convert_raw) {
    constexpr std::size_t kShort = 4;
    const std::span<const std::uint8_t> data = *in.take(in.remaining());
    const std::uint8_t* p = data.data();
    const std::uint8_t* const end = p + data.size();
    const auto width = static_cast<std::size_t>(drawer_.width);
    std::array<HiColor, kMaxSide + 128 + kShort> buffer;
    std::size_t have = 0;                                          // pixels in the buffer
    std::size_t left = width * static_cast<std::size_t>(height_);  // pixels not yet decoded
    for (int r = 0; r < height_; ++r) {
      while (have < width) {
        if (p == end) return false;
        const std::uint8_t head = *p++;
        const std::size_t n = std::min<std::size_t>((head & kPacketCountMask) + 1u, left);
        const bool run = (head & kRunPacket) != 0;
        const std::size_t stride = run ? 0 : kBytes;
        const std::size_t bytes = run ? kBytes : n * kBytes;
        if (static_cast<std::size_t>(end - p) < bytes) return false;
        HiColor* out = buffer.data() + have;
        if (n <= kShort && static_cast<std::size_t>(end - p) >= kShort * kBytes) {
          for (std::size_t k = 0; k < kShort; ++k) out[k] = convert(p + k * stride);
        } else if (run) {
          std::fill_n(out, n, convert(p));
        } else {
          convert_raw(p, n, out);
        }
        p += bytes;
        have += n;
        left -= n;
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
bool draw_picture(PictureDrawer& picture, bool run_length, ByteCursor& in, int first, int end) {
  if (run_length) return picture.draw_run_length<kBytes>(in);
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

LoadStatus prepare(ByteCursor& in, Prepared& p) {
  const auto header_bytes = in.take(kHeaderBytes);
  if (!header_bytes) return LoadStatus::cannot_read;
  const Header h = parse_header(header_bytes->first<kHeaderBytes>());
  p.header = h;
  p.bytes_per_pixel = bytes_per_pixel_of(h);
  p.format = format_of(h);
  const int entry_bytes = h.entry_bits / 8;
  if (p.format == Format::unsupported) return LoadStatus::unknown_type;
  if (h.width < 1 || h.width > kMaxSide) return LoadStatus::unknown_type;
  if (h.height < 1 || h.height > kMaxSide) return LoadStatus::unknown_type;
  if (!in.skip(h.id_length)) return LoadStatus::cannot_read;
  if (is_colour_mapped(p.format) && (entry_bytes < 2 || entry_bytes > 4)) {
    return LoadStatus::unknown_type;
  }
  // Only a colour-mapped picture takes colours from the map; any other
  // picture just skips it. A negative length means no map.
  p.palette = kGreyRamp;
  if (h.colour_map_type != 0 && h.colour_map_length > 0) {
    const auto map = in.take(static_cast<std::size_t>(h.colour_map_length) *
                             static_cast<std::size_t>(entry_bytes));
    if (!map) return LoadStatus::cannot_read;
    if (is_colour_mapped(p.format)) fill_palette(p.palette, *map, entry_bytes);
  }
  return LoadStatus::ok;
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

LoadStatus decode_targa(std::span<const std::uint8_t> file, bool dither, FrameCanvas& canvas,
                        Checks checks) {
  ByteCursor in(file);
  Prepared p{};
  if (const LoadStatus status = prepare(in, p); failed(status)) return status;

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
  if (run_length ? walk_first &&
                       !run_length_complete(in, static_cast<std::size_t>(p.bytes_per_pixel), pixels)
                 : in.remaining() < row_bytes * static_cast<std::size_t>(height)) {
    return LoadStatus::cannot_read;
  }

  Ditherer ditherer;
  const RowDrawer row_drawer = row_drawer_for(p, at, dither, ditherer);
  PictureDrawer picture(row_drawer, at, height, (p.header.descriptor & kTopDown) != 0, canvas);
  bool drawn = false;
  switch (p.bytes_per_pixel) {
    case 1:
      drawn = draw_picture<1>(picture, run_length, in, 0, height);
      break;
    case 2:
      drawn = draw_picture<2>(picture, run_length, in, 0, height);
      break;
    case 3:
      drawn = draw_picture<3>(picture, run_length, in, 0, height);
      break;
    default:
      drawn = draw_picture<4>(picture, run_length, in, 0, height);
      break;
  }
  // Packets that stop short of the last pixel, when not walked above.
  return drawn ? LoadStatus::ok : LoadStatus::cannot_read;
}

std::optional<RawRows> RawRows::start(std::span<const std::uint8_t> head, bool dither) {
  ByteCursor in(head);
  Prepared p{};
  if (failed(prepare(in, p)) || is_run_length(p.format)) return std::nullopt;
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

bool covers_canvas(std::span<const std::uint8_t> file) {
  if (file.size() < kHeaderBytes) return false;
  const Header h = parse_header(file.first<kHeaderBytes>());
  return h.width >= kCanvasWidth && h.height >= kCanvasHeight;
}

}  // namespace zoetra::targa
