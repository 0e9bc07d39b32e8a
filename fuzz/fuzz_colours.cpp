// Fuzzes the colours of the 8-bit members. The first input byte chooses:
//   top bit clear: the rest is a palette file, named by the low three bits
//     (.gpl, .pal, .act, .png, .gif, no extension); a palette read must hold
//     1 to 256 colours, a fault must have words, and the nearest entry to
//     each colour of the file's bytes must be the one a look at every entry
//     finds; the palette then maps those colours, dithered, into indices
//     that lie within it, and the same frame again into the same indices.
//   top bit set: the next three bytes give a canvas (1 to 64 a side; bit 0
//     of the first byte --fit, bit 1 a 4:3 screen, bit 2 alpha kept, bit 3
//     a background) and the rest is a picture drawn into a frame of 8-bit
//     components; a frame drawn is the canvas's size.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "common/load_status.h"
#include "fuzz/require.h"
#include "palette/mapper.h"
#include "palette/nearest.h"
#include "palette/palette_file.h"
#include "picture/picture.h"

namespace {

using zoetra::Rgb;
using zoetra::Rgba;
using zoetra::fuzzing::require;
namespace palette = zoetra::palette;
namespace picture = zoetra::picture;

std::uint8_t nearest_by_looking(const palette::Palette& p, Rgb c) {
  int best = std::numeric_limits<int>::max();
  std::uint8_t index = 0;
  for (std::size_t i = 0; i < p.size; ++i) {
    const int dr = c.red - p.colours[i].red;
    const int dg = c.green - p.colours[i].green;
    const int db = c.blue - p.colours[i].blue;
    const int d = dr * dr + dg * dg + db * db;
    if (d < best) {
      best = d;
      index = static_cast<std::uint8_t>(i);
    }
  }
  return index;
}

void palette_file(std::uint8_t choice, std::span<const std::uint8_t> file) {
  static const char* const kNames[] = {"p.gpl", "p.pal", "p.act", "p.png", "p.gif", "p"};
  const auto parsed = palette::parse_palette_file(file, kNames[(choice & 7) % 6]);
  if (!parsed) {
    require(!parsed.error().message().empty());
    return;
  }
  const palette::Palette& p = parsed->palette;
  require(p.size >= 1 && p.size <= palette::kMostColours);
  palette::NearestColour nearest(p);
  std::vector<Rgba> pixels;
  for (std::size_t i = 0; i + 3 <= file.size() && pixels.size() < 4096; i += 3) {
    const Rgb c{file[i], file[i + 1], file[i + 2]};
    require(nearest(c) == nearest_by_looking(p, c));
    pixels.push_back({c.red, c.green, c.blue, 255});
  }
  if (pixels.empty()) return;
  std::vector<std::uint8_t> indices(pixels.size());
  palette::FrameMapper mapper({.dither = true});
  const int width = 1 + static_cast<int>(choice >> 3 & 15);
  mapper.map(p, pixels, width, indices);
  for (const std::uint8_t i : indices) require(i < p.size);
  // The same frame again: dithering is stable, every index is kept.
  std::vector<std::uint8_t> again(pixels.size());
  mapper.map(p, pixels, width, again);
  require(again == indices);
}

void true_colour(std::span<const std::uint8_t> data) {
  if (data.size() < 4) return;
  picture::TrueColourOptions options;
  options.canvas.width = 1 + (data[1] & 63);
  options.canvas.height = 1 + (data[2] & 63);
  options.fit = (data[0] & 1) != 0;
  if ((data[0] & 2) != 0) options.screen = {4, 3};
  options.keep_alpha = (data[0] & 4) != 0;
  if ((data[0] & 8) != 0) options.background = Rgb{data[3], data[1], data[2]};
  picture::TrueColourFrame frame;
  const zoetra::LoadStatus status =
      picture::draw_true_colour(data.subspan(4), nullptr, options, frame).status;
  using zoetra::LoadStatus;
  require(status == LoadStatus::ok || status == LoadStatus::unknown_type ||
          status == LoadStatus::cannot_read || status == LoadStatus::cannot_allocate);
  if (status == LoadStatus::ok) {
    require(frame.width == options.canvas.width && frame.height == options.canvas.height);
    require(frame.pixels.size() ==
            static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  if ((data[0] & 0x80) == 0) {
    palette_file(data[0], {data + 1, size - 1});
  } else {
    true_colour({data, size});
  }
  return 0;
}
