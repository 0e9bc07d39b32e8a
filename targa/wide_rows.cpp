// The rows of a Targa picture at 8 bits a component, for pictures that are
// scaled or composed rather than drawn on the canvas at once.
#include <cstring>
#include <vector>

#include "common/bytes.h"
#include "common/picture_rows.h"
#include "targa/byte_cursor.h"
#include "targa/header.h"
#include "targa/pixel_data.h"
#include "targa/targa.h"

namespace zoetra::targa {

namespace {

// Stored pixels to blue, green, red and alpha, in picture order.
template <std::size_t kBytes>
void widen_row(const std::uint8_t* stored, int width, bool mirrored, PixelKind kind,
               const WidePalette& palette, std::uint8_t* out) {
  for (int i = 0; i < width; ++i) {
    // A mirrored row is read from its far end while the output still runs left to right: with
    // width 4, output pixel 0 comes from stored pixel 3.
    const std::uint8_t* p =
        stored + static_cast<std::size_t>(mirrored ? width - 1 - i : i) * kBytes;
    std::uint8_t* o = out + static_cast<std::size_t>(i) * 4;
    if (kind == PixelKind::palette) {
      std::memcpy(o, palette[p[0]].data(), 4);
    } else if (kind == PixelKind::word) {
      const unsigned w = load_u16(p);
      // Blue sits in the low five bits with green and red above it, so 0x7C00 gives red 31 and
      // zero for the others. Bit 15 is ignored and alpha is set to full.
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
    // more() gets the bytes not yet used and answers with the span to continue from. An answer of
    // the same length means nothing was added, so the source is dropped and not asked again. It
    // loops because one answer may still be too short.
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
  // The buffer is reused, so a receiver that keeps a row must copy it. Rows go out in file order
  // under their place in the picture: in a bottom-up file of height 480 the first stored row is
  // reported as 479.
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
  // A packet may run past the end of a row, hence the room for kOverrun more pixels.
  std::vector<std::uint8_t> stored((w + kOverrun) * kBytes);
  std::size_t have = 0;  // pixels in `stored`
  for (int r = 0; r < height; ++r) {
    if (have < w) {
      // The arithmetic below relies on decode giving either 0 or at least the number of pixels
      // asked for.
      const std::size_t put =
          packets.decode(stored.data() + have * kBytes, w - have, StoredSink<kBytes>{});
      if (put == 0) return Cause::packets_cut_short;
      have += put;
    }
    deliver(r, stored.data());
    // The surplus moves to the front for the next row: with w = 100 and have = 104, four pixels
    // stay and the next request is for 96. On narrow pictures the surplus can hold whole rows,
    // which then go out without decoding.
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
  // prepare has already moved `in`, so a second cursor finds the map from the start of the head.
  // 256 entries of 24 bits take 768 bytes; without a map the span stays empty.
  ByteCursor map_cursor(head);
  map_cursor.skip(kHeaderBytes + p.header.id_length);
  std::span<const std::uint8_t> map;
  if (p.header.colour_map_type != 0 && p.header.colour_map_length > 0) {
    map = *map_cursor.take(static_cast<std::size_t>(p.header.colour_map_length) *
                           static_cast<std::size_t>(p.header.entry_bits / 8));
  }
  const WidePalette palette = wide_palette(p, map);
  PictureShape shape;
  shape.size = {p.header.width, p.header.height};
  shape.bottom_up = (p.header.descriptor & kTopDown) == 0;
  shape.alpha = has_alpha(head);
  shape.true_colour = kind_of(p.format) == PixelKind::bgr;
  // begin comes before the first row, and a failing status from it ends the read with no row sent.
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

}  // namespace zoetra::targa
