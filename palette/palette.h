// Palettes of the 8-bit members and the faults of the colour layer: one
// cause each, one message table. A fault names the palette file it lies in
// (when there is one), the line of a text file or the byte offset of a
// binary one, and up to two numbers that its message quotes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/pixel.h"

namespace zoetra::palette {

inline constexpr std::size_t kMostColours = 256;

// At most 256 colours; the entries past `size` stay black.
struct Palette {
  std::array<Rgb, kMostColours> colours{};
  std::size_t size = 0;

  std::span<const Rgb> used() const { return {colours.data(), size}; }
  // Appends `colour`; false when the palette is full.
  bool add(Rgb colour) {
    if (size == colours.size()) return false;
    colours[size++] = colour;
    return true;
  }
  friend bool operator==(const Palette&, const Palette&) = default;
};

enum class Cause : std::uint8_t {
  unreadable,           // the file cannot be opened or read: {0} is the system's error number
  not_a_file,           // a folder, device or other thing that is no plain file
  unknown_kind,         // no palette kind that is read
  no_colours,           // a palette file of no colours
  too_many_colours,     // {0} colours, more than 256
  gpl_bad_header,       // line 1 of a .gpl file is not "GIMP Palette"
  gpl_bad_line,         // a line of a GIMP palette that is no colour, name or comment
  jasc_bad_header,      // line 1 of a .pal file is not "JASC-PAL"
  jasc_bad_version,     // line 2 of a JASC palette is not 0100
  jasc_bad_count,       // line 3 of a JASC palette is not a colour count
  jasc_count_mismatch,  // {0} colours promised, {1} found
  bad_colour,           // a line that is not three numbers 0 to 255
  act_bad_size,         // a .act file of {0} bytes, not 768 or 772
  act_bad_count,        // the colour count of a 772-byte .act file, {0}, is not 1 to 256
  png_damaged,          // libpng refused the PNG file
  no_colour_table,      // a PNG or GIF file without a palette
  gif_cut_short,        // the GIF file ends before its colour table
  out_of_memory,        // the quantiser ran out of memory
  no_palette_found,     // the quantiser found no palette
  count,                // not a cause: the number of causes
};

struct PaletteFault {
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  Cause cause = Cause::unknown_kind;
  std::string path{};          // the palette file, when the fault is in one
  std::size_t line = kNone;    // 1 for the first line of a text file
  std::size_t offset = kNone;  // the byte of a binary file where the fault lies
  std::array<std::uint64_t, 2> values{};

  // "game.pal, line 5: not three numbers from 0 to 255 (red, green, blue)"
  std::string message() const;

  friend bool operator==(const PaletteFault&, const PaletteFault&) = default;
};

// The words of `cause`, with {0} and {1} for the fault's numbers.
std::string_view cause_template(Cause cause);

}  // namespace zoetra::palette
