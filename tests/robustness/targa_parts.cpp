/*
 * Builds one TargaFile per picture kind from computed bytes, so every run sees the same pictures.
 * Header fields come from with_geometry, palettes from with_map and raw pixel data from pattern,
 * while packets are appended by add_run and add_raw. Pixel counts have to match width times height
 * by hand, since nothing here checks them.
 */
#include "targa_parts.h"

#include <algorithm>

namespace zoetra::robustness {

namespace {

TargaFile with_geometry(unsigned type, unsigned width, unsigned height, unsigned depth,
                        bool top_down) {
  TargaFile t;
  t.image_type = static_cast<std::uint8_t>(type);
  t.width = static_cast<std::uint16_t>(width);
  t.height = static_cast<std::uint16_t>(height);
  t.depth = static_cast<std::uint8_t>(depth);
  t.descriptor = top_down ? zoetra::testing::kTopDown : 0;
  return t;
}

// Only whole-byte entries work out: 16 entries of 24 bits give 48 bytes.
void with_map(TargaFile& t, unsigned entries, unsigned entry_bits) {
  t.colour_map_type = 1;
  t.colour_map_length = static_cast<std::uint16_t>(entries);
  t.entry_bits = static_cast<std::uint8_t>(entry_bits);
  t.colour_map.resize(entries * (entry_bits / 8));
  for (std::size_t i = 0; i < t.colour_map.size(); ++i) {
    t.colour_map[i] = static_cast<std::uint8_t>(i * 23 + 5);
  }
}

Bytes pattern(std::size_t n, unsigned step) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * step + 1);
  return out;
}

}  // namespace

TargaFile mapped_with_id() {
  TargaFile t = with_geometry(1, 20, 10, 8, true);
  t.id = {'z', 'o', 'e', 't', 'r', 'a', '!'};
  with_map(t, 16, 24);
  t.pixels = pattern(20 * 10, 7);
  // Keeps every index within the 16 palette entries.
  for (auto& p : t.pixels) p &= 0x0F;
  return t;
}

TargaFile rle_true_colour() {
  TargaFile t = with_geometry(10, 20, 10, 24, false);
  // 200 pixels: runs and raw packets of odd lengths, so that packets cross rows.
  for (unsigned done = 0, i = 0; done < 200; ++i) {
    // Lengths go 3, 14, 25, 36, 10 and so on, and the last is trimmed to 8 to land on 200. The
    // third packet covers pixels 17 to 41 and so crosses two row ends. None exceeds the 128 pixels
    // a packet can hold.
    const unsigned n = std::min(200 - done, 3 + (i * 11) % 37);
    if (i % 2 == 0) {
      add_run(t.pixels, n, {static_cast<std::uint8_t>(i * 40), 0x80, static_cast<std::uint8_t>(i)});
    } else {
      add_raw(t.pixels, pattern(n * 3, i + 3), 3);
    }
    done += n;
  }
  return t;
}

TargaFile rle_mapped_16bit() {
  TargaFile t = with_geometry(9, 12, 6, 16, true);
  with_map(t, 8, 16);
  // 72 pixels; indices above 255 wrap onto the palette.
  add_run(t.pixels, 30, {0x03, 0x01});
  // Indices are little-endian: 0, 7 (the last entry) and 0x0502, which is 1282. The three packets
  // make 30 + 3 + 39 = 72 pixels.
  add_raw(t.pixels, {0x00, 0x00, 0x07, 0x00, 0x02, 0x05}, 2);
  add_run(t.pixels, 39, {0x05, 0x00});
  return t;
}

TargaFile raw_true32_bottom_up() {
  TargaFile t = with_geometry(2, 9, 5, 32, false);
  t.pixels = pattern(9 * 5 * 4, 13);
  return t;
}

TargaFile raw_grey() {
  TargaFile t = with_geometry(3, 7, 3, 8, true);
  t.pixels = pattern(7 * 3, 37);
  return t;
}

TargaFile rle_grey_large() {
  TargaFile t = with_geometry(11, 1024, 1024, 8, true);
  // 128 divides the total, so the unsigned counter ends exactly at 0 after 8192 packets.
  for (unsigned left = 1024 * 1024; left > 0; left -= 128) {
    // The shade falls by one per 1024 pixels and wraps at a byte: the first packet gets 1024,
    // stored as 0, and the next gets 1023, stored as 255.
    add_run(t.pixels, 128, {static_cast<std::uint8_t>(left >> 10)});
  }
  return t;
}

std::vector<NamedPicture> all_pictures() {
  return {
      {"mapped_with_id", mapped_with_id()},
      {"rle_true_colour", rle_true_colour()},
      {"rle_mapped_16bit", rle_mapped_16bit()},
      {"raw_true32_bottom_up", raw_true32_bottom_up()},
      {"raw_grey", raw_grey()},
      {"rle_grey_large", rle_grey_large()},
  };
}

}  // namespace zoetra::robustness
