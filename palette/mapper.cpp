/*
 * Maps a frame's pixels to palette indices, either each by itself or with the rounding error
 * spread to its neighbours. Both ways take their lookup from nearest_for(), which keeps it until
 * the palette changes. The dithered way also saves its source, indices and palette at the end of
 * each frame, and the next frame compares itself with them, so frames must come in order.
 */
#include "palette/mapper.h"

#include <algorithm>

#include "palette/quantiser.h"

namespace zoetra::palette {

namespace {

// A component with its diffused error, in sixteenths, rounded to the nearest.
int with_error(std::uint8_t value, int sixteenths) {
  // For example 100 with -40 sixteenths is 1560, and (1560 + 8) >> 4 gives 98.
  const int shifted = value * 16 + sixteenths;
  return std::clamp((shifted + 8) >> 4, 0, 255);
}

}  // namespace

FrameMapper::FrameMapper(MapOptions options) : options_(options) {}

NearestColour& FrameMapper::nearest_for(const Palette& palette) {
  // Palettes are compared by value, so an equal copy keeps the lookup. A different one replaces
  // it, and references returned earlier then refer to the new lookup.
  if (!nearest_ || !(nearest_palette_ == palette)) {
    nearest_.emplace(palette, options_.transparent);
    nearest_palette_ = palette;
  }
  return *nearest_;
}

void FrameMapper::map(const Palette& palette, std::span<const Rgba> pixels, int width,
                      std::span<std::uint8_t> indices) {
  const std::size_t n = std::min(pixels.size(), indices.size());
  if (options_.dither && width > 0) {
    dither(palette, pixels.first(n), static_cast<std::size_t>(width), indices.first(n));
    return;
  }
  NearestColour& nearest = nearest_for(palette);
  const std::optional<std::uint8_t> transparent = options_.transparent;
  for (std::size_t i = 0; i < n; ++i) {
    const Rgba p = pixels[i];
    // Comparing with the pixel before comes first, as it serves runs of clear pixels too.
    if (i > 0 && p == pixels[i - 1]) {
      indices[i] = indices[i - 1];
    } else if (transparent && is_clear(p)) {
      indices[i] = *transparent;
    } else {
      indices[i] = nearest.index_of(p.red, p.green, p.blue);
    }
  }
}

void FrameMapper::dither(const Palette& palette, std::span<const Rgba> pixels, std::size_t width,
                         std::span<std::uint8_t> indices) {
  NearestColour& nearest = nearest_for(palette);
  const std::optional<std::uint8_t> transparent = options_.transparent;
  // The width counts as well as the size: 4 x 6 and 6 x 4 both hold 24 pixels, but in other
  // places.
  const bool follows = previous_width_ == width && previous_pixels_.size() == pixels.size();
  // An index kept from the frame before must still mean its colour.
  std::array<bool, kMostColours> kept_colour{};
  for (std::size_t i = 0; follows && i < palette.size; ++i) {
    kept_colour[i] =
        i < previous_palette_.size && palette.colours[i] == previous_palette_.colours[i];
  }
  const std::size_t stride = width + 2;
  errors_.assign(2 * stride, {0, 0, 0});
  for (std::size_t y = 0; y * width < pixels.size(); ++y) {
    std::array<int, 3>* here = errors_.data() + (y % 2) * stride + 1;
    std::array<int, 3>* below = errors_.data() + ((y + 1) % 2) * stride + 1;
    // This row still holds the errors used up by the row above, so it is emptied before new ones
    // are added.
    std::fill(below - 1, below + width + 1, std::array<int, 3>{0, 0, 0});
    const std::size_t row = y * width;
    for (std::size_t x = 0; x < width && row + x < pixels.size(); ++x) {
      const std::size_t i = row + x;
      const Rgba p = pixels[i];
      if (transparent && is_clear(p)) {
        indices[i] = *transparent;
        // The error gathered here is dropped, and none is passed on.
        continue;
      }
      std::array<int, 3> target{};
      std::uint8_t index = 0;
      const std::uint8_t before = follows ? previous_indices_[i] : 0;
      // kept_colour is false beyond the palette's end, so an old index that a shorter palette
      // lacks is looked up again.
      if (follows && previous_pixels_[i] == p && kept_colour[before] &&
          !(transparent && before == *transparent)) {
        index = before;
        target = {p.red, p.green, p.blue};
      } else {
        target = {with_error(p.red, here[x][0]), with_error(p.green, here[x][1]),
                  with_error(p.blue, here[x][2])};
        index = nearest.index_of(static_cast<std::uint8_t>(target[0]),
                                 static_cast<std::uint8_t>(target[1]),
                                 static_cast<std::uint8_t>(target[2]));
      }
      indices[i] = index;
      const Rgb got = palette.colours[index];
      const std::array<int, 3> error = {target[0] - got.red, target[1] - got.green,
                                        target[2] - got.blue};
      std::array<int, 3>* under = below + x;  // a pixel either side of the row: [-1] is there
      for (std::size_t c = 0; c < 3; ++c) {
        // The shares add up to 16: an error of 4 leaves 28, 12, 20 and 4 sixteenths, 64 in all.
        // The spare pixel at each end takes what falls outside the row.
        here[x + 1][c] += 7 * error[c];
        under[-1][c] += 3 * error[c];
        under[0][c] += 5 * error[c];
        under[1][c] += error[c];
      }
    }
  }
  previous_pixels_.assign(pixels.begin(), pixels.end());
  previous_indices_.assign(indices.begin(), indices.end());
  previous_palette_ = palette;
  previous_width_ = width;
}

}  // namespace zoetra::palette
