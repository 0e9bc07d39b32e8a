// Fixed palettes from files, as a game needs its own: GIMP's .gpl, JASC's
// .pal, Photoshop's .act (768 bytes of 256 colours, or 772 with a colour
// count and a transparent index), and the palette of a PNG or GIF file.
// The kind is known by the file's first bytes, a .act file by its name.
// A palette of N colours is N entries; more than 256 is a fault, as is a
// file that breaks its kind's layout, with the line (text kinds) or byte
// (binary kinds) where it does.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "palette/palette.h"

namespace zoetra::palette {

struct PaletteFile {
  Palette palette;
  // The transparent index that a 772-byte .act file gives.
  std::optional<std::uint8_t> transparent = std::nullopt;
  friend bool operator==(const PaletteFile&, const PaletteFile&) = default;
};

// The palette that `bytes` hold; `path` names the file in a fault, and its
// extension tells a .act file.
Result<PaletteFile, PaletteFault> parse_palette_file(std::span<const std::uint8_t> bytes,
                                                     std::string_view path);

// Reads the plain file at `path` (its first 16 MB: a palette lies at the
// start of a picture file) and parses it.
Result<PaletteFile, PaletteFault> read_palette_file(const std::string& path);

}  // namespace zoetra::palette
