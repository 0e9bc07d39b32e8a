// PNG pictures, read through libpng as their bytes arrive.
//
// Every kind is read: grey, grey with alpha, palette (with a tRNS
// transparency chunk), RGB and RGBA, at each bit depth the format allows,
// interlaced or not. The rows reach a RowReceiver as 8-bit blue, green, red
// and alpha: components of fewer than 8 bits widened by repeating their
// bits, 16-bit ones reduced to 8 by rounding, (v * 255 + 32767) / 65535;
// palette entries and grey as their colours. Stored values are taken as they
// are (no gamma or colour profile is applied), as the Targa reader takes
// its own.
//
// A picture stored without interlacing is handed over row by row and never
// held whole; an interlaced one only completes its rows in the last pass,
// so it is gathered first, in as much memory as it takes (2 GB for 16-bit
// RGBA of 16384 x 16384), at most the machine's: cannot_allocate beyond, or
// where memory runs short.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "common/geometry.h"
#include "common/load_status.h"
#include "common/picture_rows.h"
#include "targa/targa.h"

namespace zoetra::picture {

inline constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// True when `head` begins with the PNG signature.
bool is_png(std::span<const std::uint8_t> head);

// The width and height of the IHDR chunk at the start of `head`; nullopt
// when it is not there, or a side is 0 or more than libpng reads (2^31 - 1):
// what is beyond is not a picture.
std::optional<Size> png_size(std::span<const std::uint8_t> head);

// Reads the PNG picture that `head` begins, asking `more` (when set) for the
// rest. cannot_read for data cut short or failing a checksum, unknown_type
// for what is not a PNG picture, cannot_allocate when memory runs short, or
// the status `rows.begin` returned.
LoadStatus read_png_rows(std::span<const std::uint8_t> head, targa::MoreBytes* more,
                         RowReceiver& rows);

}  // namespace zoetra::picture
