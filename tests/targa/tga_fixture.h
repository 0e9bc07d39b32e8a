// Small in-memory Targa files for the reader's tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <vector>

#include "common/canvas.h"
#include "common/load_status.h"
#include "targa/targa.h"

namespace zoetra::targa::testing {

inline constexpr std::uint8_t kTopDown = 0x20;
inline constexpr std::uint8_t kRightToLeft = 0x10;

// Fills every canvas pixel, so that untouched pixels can be told apart.
inline constexpr HiColor kSentinel = 0x5A5A;

struct Tga {
  std::uint8_t colour_map_type = 0;
  std::uint8_t image_type = 2;
  std::uint16_t first_entry = 0;
  std::uint16_t colour_map_length = 0;
  std::uint8_t entry_bits = 0;
  std::uint16_t width = 1;
  std::uint16_t height = 1;
  std::uint8_t depth = 24;
  std::uint8_t descriptor = kTopDown;
  std::vector<std::uint8_t> id;          // its size is the ID length
  std::vector<std::uint8_t> colour_map;  // stored as given
  std::vector<std::uint8_t> pixels;      // raw rows or run-length packets

  std::vector<std::uint8_t> bytes() const {
    const std::uint8_t header[18] = {
        static_cast<std::uint8_t>(id.size()),
        colour_map_type,
        image_type,
        static_cast<std::uint8_t>(first_entry),
        static_cast<std::uint8_t>(first_entry >> 8),
        static_cast<std::uint8_t>(colour_map_length),
        static_cast<std::uint8_t>(colour_map_length >> 8),
        entry_bits,
        0,
        0,
        0,
        0,
        static_cast<std::uint8_t>(width),
        static_cast<std::uint8_t>(width >> 8),
        static_cast<std::uint8_t>(height),
        static_cast<std::uint8_t>(height >> 8),
        depth,
        descriptor,
    };
    // Sized once and filled in place (inserting trips a false warning of
    // some compilers).
    std::vector<std::uint8_t> out(sizeof header + id.size() + colour_map.size() + pixels.size());
    auto at = std::copy(std::begin(header), std::end(header), out.begin());
    at = std::copy(id.begin(), id.end(), at);
    at = std::copy(colour_map.begin(), colour_map.end(), at);
    std::copy(pixels.begin(), pixels.end(), at);
    return out;
  }
};

inline void put16(std::vector<std::uint8_t>& out, std::uint16_t word) {
  out.push_back(static_cast<std::uint8_t>(word));
  out.push_back(static_cast<std::uint8_t>(word >> 8));
}

// Run-length codes `pixels` (bytes_per_pixel bytes each) with no regard to
// row ends: runs of two or more equal pixels become run packets, the rest raw
// packets, each of at most 128 pixels.
inline std::vector<std::uint8_t> run_length_code(std::span<const std::uint8_t> pixels,
                                                 std::size_t bytes_per_pixel) {
  const std::size_t count = pixels.size() / bytes_per_pixel;
  auto same = [&](std::size_t a, std::size_t b) {
    for (std::size_t k = 0; k < bytes_per_pixel; ++k) {
      if (pixels[a * bytes_per_pixel + k] != pixels[b * bytes_per_pixel + k]) return false;
    }
    return true;
  };
  std::vector<std::uint8_t> out;
  std::size_t i = 0;
  while (i < count) {
    std::size_t run = 1;
    while (i + run < count && run < 128 && same(i, i + run)) ++run;
    if (run >= 2) {
      out.push_back(static_cast<std::uint8_t>(0x80 | (run - 1)));
      out.insert(out.end(), pixels.begin() + static_cast<std::ptrdiff_t>(i * bytes_per_pixel),
                 pixels.begin() + static_cast<std::ptrdiff_t>((i + 1) * bytes_per_pixel));
      i += run;
      continue;
    }
    std::size_t raw = 1;
    while (i + raw < count && raw < 128 && !(i + raw + 1 < count && same(i + raw, i + raw + 1))) {
      ++raw;
    }
    out.push_back(static_cast<std::uint8_t>(raw - 1));
    out.insert(out.end(), pixels.begin() + static_cast<std::ptrdiff_t>(i * bytes_per_pixel),
               pixels.begin() + static_cast<std::ptrdiff_t>((i + raw) * bytes_per_pixel));
    i += raw;
  }
  return out;
}

inline std::unique_ptr<FrameCanvas> sentinel_canvas() {
  auto canvas = std::make_unique<FrameCanvas>();
  canvas->pixels.fill(kSentinel);
  return canvas;
}

inline LoadStatus decode(const Tga& tga, FrameCanvas& canvas, bool dither = false) {
  const auto file = tga.bytes();
  return decode_targa(file, dither, canvas);
}

}  // namespace zoetra::targa::testing
