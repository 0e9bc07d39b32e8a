// Targa decoding: file bytes in, HiColor pixels on a frame canvas out.
//
// Supported: colour-mapped (8- and 16-bit indices; 16-, 24- and 32-bit map
// entries), true colour (15/16, 24 and 32 bits) and 8-bit grey, each raw or
// run-length coded, 1..1024 pixels a side. The picture is centred on the
// canvas and cut at 640 x 480; canvas pixels it does not cover are left as
// they are. Every read is checked against the buffer: a file that ends
// before its data does is refused, never completed with made-up pixels.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "common/canvas.h"
#include "common/geometry.h"
#include "common/load_status.h"
#include "common/picture_rows.h"
#include "targa/dither.h"
#include "targa/refusal.h"

namespace zoetra::targa {

// No valid file uses more bytes than this (header, the longest image ID, the
// longest colour map, which a true-colour picture skips whatever its entry
// size, and 1024 x 1024 pixels run-length coded at worst); the driver reads
// no further, since surplus data after the pixels is ignored.
inline constexpr std::size_t kMaxUsefulFileBytes =
    18 + 255 + std::size_t{32767} * (255 / 8) + std::size_t{1024} * 1024 * (1 + 4);

// Decodes `file` onto `canvas`. The outcome says why a file was refused; its
// status is unknown_type for a header the reader does not support and
// cannot_read for data that ends early.
// With `dither`, 24- and 32-bit true colour goes through the error diffusion
// instead of plain truncation.
//
// A refused file leaves the canvas as it was: run-length packets are walked
// once before the first pixel is drawn. Where the canvas of a refused
// picture is not used again, `as_drawn` checks the packets as they are
// drawn instead, in one pass; the outcome is the same, the canvas partly
// drawn.
enum class Checks { first, as_drawn };
Outcome decode_targa(std::span<const std::uint8_t> file, bool dither, FrameCanvas& canvas,
                     Checks checks = Checks::first);

// Where the bytes of a run-length picture come from as it is drawn while it
// is read: `more` returns the bytes not yet used, `unread`, followed by more
// of the file, or `unread` alone once the file has ended (or cannot be read
// further). The span it returns stays valid until the next call.
class MoreBytes {
 public:
  virtual std::span<const std::uint8_t> more(std::span<const std::uint8_t> unread) = 0;

 protected:
  ~MoreBytes() = default;
};

// decode_targa with Checks::as_drawn for a run-length picture read piece by
// piece: `head` holds the first bytes of the file, `more` gives the rest as
// the packets need it. The outcome and the pixels drawn are those of the
// whole file. Nullopt, with nothing drawn or asked for, for a file that is
// not such a picture, whose header, image ID and colour map are not all in
// `head`, or that must be walked before it is drawn (stored top-down and
// taller than the canvas): such files are decoded whole.
std::optional<Outcome> decode_run_length_read(std::span<const std::uint8_t> head, bool dither,
                                              FrameCanvas& canvas, MoreBytes& more);

// A picture stored raw, drawn as its rows arrive: a large file need not be
// read whole before its first row is drawn. Rows go onto the canvas in file
// order; the pixels drawn are those decode_targa draws. Unlike decode_targa,
// a file that ends before its last row leaves the rows before it drawn.
class RawRows {
 public:
  // For a file whose first bytes, `head`, hold the header, image ID and
  // colour map of a raw picture that decode_targa accepts; nullopt for any
  // other file (run-length coded, unsupported, or longer before its rows),
  // which is decoded whole.
  static std::optional<RawRows> start(std::span<const std::uint8_t> head, bool dither);

  std::size_t data_offset() const { return data_offset_; }  // where row 0 starts in the file
  std::size_t row_bytes() const { return row_bytes_; }
  int rows() const { return rows_; }
  int rows_drawn() const { return drawn_; }

  // Draws the whole rows at the start of `rows`, the next ones stored;
  // rows past the picture's last are ignored.
  void draw(std::span<const std::uint8_t> rows, FrameCanvas& canvas);

 private:
  RawRows() = default;
  std::size_t data_offset_ = 0;
  std::size_t row_bytes_ = 0;
  int rows_ = 0;
  int drawn_ = 0;
  bool dither_ = false;
  std::array<std::uint8_t, 18> header_{};
  std::array<HiColor, 256> palette_{};
  Ditherer ditherer_;
};

// The rows of a Targa picture of up to `max_side` pixels a side (more than
// the 1024 of decode_targa when pictures are scaled to fit), handed to
// `rows` as 8-bit blue, green, red and alpha in the order stored, left to
// right: palette entries and 16-bit pixels widened to 8 bits a component by
// repeating their top bits, grey as three equal components. `head` holds
// the first bytes of the file and `more`, when set, gives the rest as the
// rows need it. The outcome is decode_targa's, or receiver_refused with the
// status `begin` returned.
// Only 32-bit pixels of a file whose descriptor gives 8 alpha bits count as
// having alpha.
Outcome read_targa_rows(std::span<const std::uint8_t> head, MoreBytes* more, int max_side,
                        RowReceiver& rows);

// True when the header of `file` gives a picture at least as large as the
// canvas, which a successful decode_targa draws over every canvas pixel: what
// the canvas held before then does not matter.
bool covers_canvas(std::span<const std::uint8_t> file);

// The width and height the header of `file` gives (as signed 16-bit
// fields); nullopt when the file is shorter than a header or its image type
// and pixel size are not a kind the reader draws.
std::optional<Size> header_size(std::span<const std::uint8_t> file);

// True when the header gives 32-bit pixels with 8 alpha bits.
bool has_alpha(std::span<const std::uint8_t> file);

// Whether `file` is likely a Targa picture, which has no signature at its
// start: a header that holds together (a kind and depth the format knows, a
// size, a colour map where the kind needs one, no obsolete interleaving)
// and more bytes than it calls for before the pixels; or the closing
// signature of the format's second version.
bool looks_like_targa(std::span<const std::uint8_t> file);

}  // namespace zoetra::targa
