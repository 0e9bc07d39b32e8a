// Hand-built Targa files for the tests, the fuzz seeds and the benchmarks,
// kept in their regions (header fields, image ID, colour map, pixel data)
// so that each region can be filled or damaged on its own, and run-length
// packets built the one way the decoder reads them.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace zoetra::testing {

using Bytes = std::vector<std::uint8_t>;

// Descriptor bits.
inline constexpr std::uint8_t kTopDown = 0x20;
inline constexpr std::uint8_t kRightToLeft = 0x10;

// Offsets of the header fields in the file.
inline constexpr std::size_t kIdLengthAt = 0;
inline constexpr std::size_t kMapTypeAt = 1;
inline constexpr std::size_t kImageTypeAt = 2;
inline constexpr std::size_t kMapLengthAt = 5;
inline constexpr std::size_t kEntryBitsAt = 7;
inline constexpr std::size_t kWidthAt = 12;
inline constexpr std::size_t kHeightAt = 14;
inline constexpr std::size_t kDepthAt = 16;
inline constexpr std::size_t kDescriptorAt = 17;
inline constexpr std::size_t kHeaderSize = 18;

inline void put16(Bytes& out, unsigned word) {
  out.push_back(static_cast<std::uint8_t>(word & 0xFF));
  out.push_back(static_cast<std::uint8_t>(word >> 8 & 0xFF));
}

struct TargaFile {
  std::uint8_t colour_map_type = 0;
  std::uint8_t image_type = 2;
  std::uint16_t first_entry = 0;
  std::uint16_t colour_map_length = 0;
  std::uint8_t entry_bits = 0;
  std::uint16_t width = 1;
  std::uint16_t height = 1;
  std::uint8_t depth = 24;
  std::uint8_t descriptor = kTopDown;
  Bytes id{};          // its size is the ID length
  Bytes colour_map{};  // stored as given, whatever the header says
  Bytes pixels{};      // raw rows or run-length packets

  std::array<std::uint8_t, kHeaderSize> header() const {
    return {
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
  }

  std::size_t id_start() const { return kHeaderSize; }
  std::size_t map_start() const { return id_start() + id.size(); }
  std::size_t pixel_start() const { return map_start() + colour_map.size(); }
  std::size_t size() const { return pixel_start() + pixels.size(); }

  Bytes bytes() const {
    const auto head = header();
    // Sized once and filled in place (inserting trips a false warning of
    // some compilers).
    Bytes out(size());
    auto at = std::copy(head.begin(), head.end(), out.begin());
    at = std::copy(id.begin(), id.end(), at);
    at = std::copy(colour_map.begin(), colour_map.end(), at);
    std::copy(pixels.begin(), pixels.end(), at);
    return out;
  }
};

// A width x height picture all of one 16-bit colour, stored raw top-down:
// the plain file that a run which is about something else starts from.
inline Bytes solid_targa(int width, int height, std::uint16_t colour) {
  TargaFile t{.width = static_cast<std::uint16_t>(width),
              .height = static_cast<std::uint16_t>(height),
              .depth = 16};
  t.pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 2);
  for (int i = 0; i < width * height; ++i) put16(t.pixels, colour);
  return t.bytes();
}

// A run packet: `count` (1..128) copies of `pixel`.
inline void add_run(Bytes& out, std::size_t count, std::span<const std::uint8_t> pixel) {
  out.push_back(static_cast<std::uint8_t>(0x80 | (count - 1)));
  out.insert(out.end(), pixel.begin(), pixel.end());
}
inline void add_run(Bytes& out, std::size_t count, std::initializer_list<std::uint8_t> pixel) {
  add_run(out, count, std::span<const std::uint8_t>(pixel.begin(), pixel.size()));
}

// A raw packet: the pixels `pixels` (1..128 of them, `pixel_bytes` each).
inline void add_raw(Bytes& out, std::span<const std::uint8_t> pixels, std::size_t pixel_bytes) {
  out.push_back(static_cast<std::uint8_t>(pixels.size() / pixel_bytes - 1));
  out.insert(out.end(), pixels.begin(), pixels.end());
}
inline void add_raw(Bytes& out, std::initializer_list<std::uint8_t> pixels,
                    std::size_t pixel_bytes) {
  add_raw(out, std::span<const std::uint8_t>(pixels.begin(), pixels.size()), pixel_bytes);
}

// Run-length codes `pixels` (pixel_bytes bytes each) with no regard to row
// ends: runs of two or more equal pixels become run packets, the rest raw
// packets, each of at most 128 pixels.
inline Bytes run_length_code(std::span<const std::uint8_t> pixels, std::size_t pixel_bytes) {
  const std::size_t count = pixels.size() / pixel_bytes;
  const auto pixel = [&](std::size_t i, std::size_t n = 1) {
    return pixels.subspan(i * pixel_bytes, n * pixel_bytes);
  };
  const auto same = [&](std::size_t a, std::size_t b) {
    return std::ranges::equal(pixel(a), pixel(b));
  };
  Bytes out;
  std::size_t i = 0;
  while (i < count) {
    std::size_t run = 1;
    while (i + run < count && run < 128 && same(i, i + run)) ++run;
    if (run >= 2) {
      add_run(out, run, pixel(i));
      i += run;
      continue;
    }
    std::size_t raw = 1;
    while (i + raw < count && raw < 128 && !(i + raw + 1 < count && same(i + raw, i + raw + 1))) {
      ++raw;
    }
    add_raw(out, pixel(i, raw), pixel_bytes);
    i += raw;
  }
  return out;
}

// `count` pixels all equal to `pixel`, run-length coded.
inline Bytes runs_of(std::size_t count, std::span<const std::uint8_t> pixel) {
  Bytes same;
  same.reserve(count * pixel.size());
  for (std::size_t i = 0; i < count; ++i) same.insert(same.end(), pixel.begin(), pixel.end());
  return run_length_code(same, pixel.size());
}
inline Bytes runs_of(std::size_t count, std::initializer_list<std::uint8_t> pixel) {
  return runs_of(count, std::span<const std::uint8_t>(pixel.begin(), pixel.size()));
}

}  // namespace zoetra::testing
