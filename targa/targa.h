// Targa decoding: file bytes in, HiColor pixels on a frame canvas out.
//
// Supported: colour-mapped (8- and 16-bit indices; 16-, 24- and 32-bit map
// entries), true colour (15/16, 24 and 32 bits) and 8-bit grey, each raw or
// run-length coded, 1..1024 pixels a side. The picture is centred on the
// canvas and cut at 640 x 480; canvas pixels it does not cover are left as
// they are. Every read is checked against the buffer: a file that ends
// before its data does is refused, never completed with made-up pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/canvas.h"
#include "common/load_status.h"

namespace zoetra::targa {

// No valid file uses more bytes than this (header, the longest image ID, the
// longest colour map, which a true-colour picture skips whatever its entry
// size, and 1024 x 1024 pixels run-length coded at worst); the driver reads
// no further, since surplus data after the pixels is ignored.
inline constexpr std::size_t kMaxUsefulFileBytes =
    18 + 255 + std::size_t{32767} * (255 / 8) + std::size_t{1024} * 1024 * (1 + 4);

// Decodes `file` onto `canvas`. Returns LoadStatus::ok, unknown_type (a
// header the reader does not support) or cannot_read (the data ends early).
// With `dither`, 24- and 32-bit true colour goes through the error diffusion
// instead of plain truncation.
LoadStatus decode_targa(std::span<const std::uint8_t> file, bool dither, FrameCanvas& canvas);

// A picture stored raw and drawn without dithering may be decoded in parts,
// one on each of several threads: part k of n draws the k-th of n bands of
// its stored rows, and all parts together draw what decode_targa draws. Each
// part checks the whole file as decode_targa does and returns the same
// status. A picture that cannot be split is drawn whole by part 0; the other
// parts then draw nothing.
bool decodes_in_parts(std::span<const std::uint8_t> file, bool dither);
LoadStatus decode_targa_part(std::span<const std::uint8_t> file, bool dither, FrameCanvas& canvas,
                             int part, int parts);

// True when the header of `file` gives a picture at least as large as the
// canvas, which a successful decode_targa draws over every canvas pixel: what
// the canvas held before then does not matter.
bool covers_canvas(std::span<const std::uint8_t> file);

}  // namespace zoetra::targa
