// Targa decoding onto the frame canvas, for every kind of picture the
// header describes (targa/header.h).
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
#include "common/canvas.h"
#include "common/pixel.h"
#include "targa/byte_cursor.h"
#include "targa/dither.h"
#include "targa/header.h"
#include "targa/pixel_data.h"

namespace zoetra::targa {

namespace {

Placement place(int width, int height) {
  return centred_placement(width, height);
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

}  // namespace zoetra::targa
