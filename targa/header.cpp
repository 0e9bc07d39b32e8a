/*
 * Turns the leading bytes of a Targa file into a decoded header, a picture format and palettes,
 * and answers questions about a file from those bytes. prepare() moves one cursor over header,
 * image ID and colour map in file order, so the cursor stands at the pixel data only when
 * Cause::none comes back. wide_palette() builds on a successful prepare(), whose check of the
 * entry size it needs before dividing. The other file-level functions compare the file's size with
 * the header's before parsing, and keep no state.
 */
#include "targa/header.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "common/bytes.h"
#include "common/canvas.h"
#include "targa/targa.h"

namespace zoetra::targa {

namespace {

constexpr HiColor kNoTopBit = 0x7FFF;

// Map entries replace palette entries 0, 1, 2 ...; entries past 256 are
// ignored. Bit 15 of a 16-bit entry is dropped.
void fill_palette(Palette& palette, std::span<const std::uint8_t> map, int entry_bytes) {
  // Must not be 0, since the next line divides by it; prepare() lets only 2 to 4 through for
  // colour-mapped pictures. Entries beyond a short map keep the grey ramp already there.
  const std::size_t bytes = static_cast<std::size_t>(entry_bytes);
  const std::size_t count = std::min<std::size_t>(map.size() / bytes, kPaletteEntries);
  for (std::size_t k = 0; k < count; ++k) {
    const std::uint8_t* e = map.data() + k * bytes;
    palette[k] = entry_bytes == 2 ? static_cast<HiColor>(load_u16(e) & kNoTopBit)
                                  : hicolor_from_bgr(e[0], e[1], e[2]);
  }
}

}  // namespace

Header parse_header(std::span<const std::uint8_t, kHeaderBytes> h) {
  // The casts make the 16-bit fields signed: a stored width of 0xFFFF becomes -1, which prepare()
  // then refuses as having no pixels.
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

int bytes_per_pixel_of(const Header& h) {
  // Other depths round down: 12 bits count as 1 byte, and fewer than 8 as 0, which format_of()
  // rejects.
  return (h.depth == 15 ? 16 : h.depth) / 8;
}

Format format_of(const Header& h) {
  const int bytes_per_pixel = bytes_per_pixel_of(h);
  // Both bounds must hold before the table is indexed; 24 bits are 3 bytes and so column 2.
  if (h.image_type >= kImageTypeCount || bytes_per_pixel < 1 || bytes_per_pixel > kMaxPixelBytes) {
    return Format::unsupported;
  }
  return kFormatTable[h.image_type][static_cast<std::size_t>(bytes_per_pixel - 1)];
}

Outcome prepare(ByteCursor& in, Prepared& p, int max_side) {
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
  // Checked even when no map follows, so later divisions by the entry size cannot meet a zero.
  if (is_colour_mapped(p.format) && (entry_bytes < 2 || entry_bytes > 4)) {
    return Cause::bad_map_entry;
  }
  // Only a colour-mapped picture takes colours from the map; any other
  // picture just skips it. A negative length means no map.
  p.palette = kGreyRamp;
  if (h.colour_map_type != 0 && h.colour_map_length > 0) {
    // The whole map is consumed, even past 256 entries, or the cursor would stop short of the
    // pixels.
    const auto map = in.take(static_cast<std::size_t>(h.colour_map_length) *
                             static_cast<std::size_t>(entry_bytes));
    if (!map) return Cause::colour_map_cut_short;
    if (is_colour_mapped(p.format)) fill_palette(p.palette, *map, entry_bytes);
  }
  return Cause::none;
}

WidePalette wide_palette(const Prepared& p, std::span<const std::uint8_t> map) {
  WidePalette wide{};
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const auto g = static_cast<std::uint8_t>(i);
    wide[i] = {g, g, g, 0xFF};
  }
  // Returns before the division below, because a picture without colour mapping may have an entry
  // size of 0.
  if (!is_colour_mapped(p.format)) return wide;
  const auto bytes = static_cast<std::size_t>(p.header.entry_bits / 8);
  const std::size_t count = std::min<std::size_t>(map.size() / bytes, kPaletteEntries);
  for (std::size_t k = 0; k < count; ++k) {
    const std::uint8_t* e = map.data() + k * bytes;
    if (bytes == 2) {
      const unsigned w = load_u16(e);
      // Components go in as blue, green, red, opaque. widen5() repeats the top bits at the bottom,
      // so 31 becomes 255 and 16 becomes 132.
      wide[k] = {widen5(w & 0x1F), widen5(w >> 5 & 0x1F), widen5(w >> 10 & 0x1F), 0xFF};
    } else {
      wide[k] = {e[0], e[1], e[2], 0xFF};
    }
  }
  return wide;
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
  // The sides are returned as stored, so they may be zero or negative.
  return Size{h.width, h.height};
}

bool has_alpha(std::span<const std::uint8_t> file) {
  if (file.size() < kHeaderBytes) return false;
  const Header h = parse_header(file.first<kHeaderBytes>());
  // The mask leaves out the row-order flags: 0x28 passes, 0x20 does not.
  return bytes_per_pixel_of(h) == 4 && (h.descriptor & 0x0F) == 8;
}

bool looks_like_targa(std::span<const std::uint8_t> file) {
  // The length is given because the final zero byte belongs to the signature and would otherwise
  // end the string.
  constexpr std::string_view kSignature{"TRUEVISION-XFILE.\0", 18};
  const auto ends_with_signature = [&] {
    const auto tail = file.last(kSignature.size());
    return std::equal(tail.begin(), tail.end(), kSignature.begin(),
                      [](std::uint8_t b, char c) { return b == static_cast<std::uint8_t>(c); });
  };
  // The size test comes first, since last() needs that many bytes. A signature settles the answer
  // without a look at the header.
  if (file.size() >= kHeaderBytes + kSignature.size() && ends_with_signature()) return true;
  if (file.size() < kHeaderBytes) return false;
  const Header h = parse_header(file.first<kHeaderBytes>());
  constexpr std::array<int, 5> kDepths = {8, 15, 16, 24, 32};
  constexpr std::array<int, 4> kEntryBits = {15, 16, 24, 32};
  const auto among = [](const auto& list, int value) {
    return std::find(list.begin(), list.end(), value) != list.end();
  };
  const Format format = format_of(h);
  // The depth is compared with a list because format_of() alone would accept 12 bits as one byte.
  if (h.colour_map_type > 1 || (h.descriptor & 0xC0) != 0 || h.width < 1 || h.height < 1 ||
      !among(kDepths, h.depth) || format == Format::unsupported) {
    return false;
  }
  if (is_colour_mapped(format) && (h.colour_map_type != 1 || h.colour_map_length < 1)) {
    return false;
  }
  std::size_t map_bytes = 0;
  if (h.colour_map_type == 1) {
    if (!among(kEntryBits, h.entry_bits)) return false;
    map_bytes = static_cast<std::size_t>(std::max<int>(0, h.colour_map_length)) *
                static_cast<std::size_t>((h.entry_bits + 7) / 8);
  } else if (h.colour_map_length != 0) {
    return false;
  }
  // Strictly greater, so at least one pixel byte must follow: with no ID and 256 entries of 3
  // bytes, 18 + 768 = 786, and the file needs 787.
  return file.size() > kHeaderBytes + h.id_length + map_bytes;
}

}  // namespace zoetra::targa
