// Hand-built Targa files, kept in their regions (header, image ID, colour
// map, pixel data) so that tests can damage each region on its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zoetra::robustness {

using Bytes = std::vector<std::uint8_t>;

// Header offsets.
inline constexpr std::size_t kIdLength = 0;
inline constexpr std::size_t kMapType = 1;
inline constexpr std::size_t kImageType = 2;
inline constexpr std::size_t kMapLength = 5;
inline constexpr std::size_t kMapEntryBits = 7;
inline constexpr std::size_t kWidth = 12;
inline constexpr std::size_t kHeight = 14;
inline constexpr std::size_t kDepth = 16;
inline constexpr std::size_t kDescriptor = 17;

struct TargaParts {
  std::array<std::uint8_t, 18> header{};
  Bytes id;
  Bytes map;
  Bytes pixels;

  void set8(std::size_t at, unsigned value) { header[at] = static_cast<std::uint8_t>(value); }
  void set16(std::size_t at, unsigned value) {
    header[at] = static_cast<std::uint8_t>(value & 0xFF);
    header[at + 1] = static_cast<std::uint8_t>(value >> 8 & 0xFF);
  }

  std::size_t id_start() const { return header.size(); }
  std::size_t map_start() const { return id_start() + id.size(); }
  std::size_t pixel_start() const { return map_start() + map.size(); }

  // The whole file; the ID length field follows `id`.
  Bytes bytes() const {
    Bytes out(header.begin(), header.end());
    out[kIdLength] = static_cast<std::uint8_t>(id.size());
    out.insert(out.end(), id.begin(), id.end());
    out.insert(out.end(), map.begin(), map.end());
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
  }
};

// Run-length packets: a run of `count` (1..128) copies of `pixel`, or the
// raw pixels `pixels` (1..128 of them, `pixel_bytes` each).
void add_run(Bytes& out, unsigned count, const Bytes& pixel);
void add_raw(Bytes& out, const Bytes& pixels, std::size_t pixel_bytes);

// Small pictures of different kinds, each with its regions filled in.
TargaParts mapped_with_id();    // type 1: 8-bit indices, 7-byte ID, 16-entry 24-bit map, 20 x 10
TargaParts rle_true_colour();   // type 10: 24-bit, packets crossing rows, 20 x 10
TargaParts rle_mapped_16bit();  // type 9: 16-bit indices, 8-entry 16-bit map, 12 x 6
TargaParts raw_true32_bottom_up();  // type 2: 32-bit, bottom-up, 9 x 5
TargaParts raw_grey();              // type 3: 8-bit grey, 7 x 3
TargaParts rle_grey_large();        // type 11: 8-bit grey, 1024 x 1024 in runs

struct NamedPicture {
  std::string name;
  TargaParts parts;
};
std::vector<NamedPicture> all_pictures();

}  // namespace zoetra::robustness
