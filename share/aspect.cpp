/*
 * Works out how far a picture's pixels are from square and redraws frames at the corrected size.
 * The size test feeds the pixel ratio, which in turn feeds both the shown size and the text for
 * info. The stretching class takes its output size from its caller and pushes each frame row by
 * row through one area filter, reusing its row buffers, so one object handles one frame at a time.
 */
#include "share/aspect.h"

#include <cstdint>

namespace zoetra::share {

std::optional<Aspect> parse_aspect(std::string_view name) {
  if (name == "1:1") return Aspect::square;
  if (name == "4:3") return Aspect::four_thirds;
  if (name == "auto") return Aspect::automatic;
  return std::nullopt;
}

bool drawn_for_four_thirds(int width, int height) {
  return (width == 320 && height == 200) || (width == 640 && height == 400);
}

Rational pixel_aspect(int width, int height, Aspect aspect) {
  const bool four_thirds = aspect == Aspect::four_thirds ||
                           (aspect == Aspect::automatic && drawn_for_four_thirds(width, height));
  // Sides of zero or less get square pixels, which keeps zero out of the fraction that shown_size
  // divides by.
  if (!four_thirds || width <= 0 || height <= 0) return {1, 1};
  // 4:3 on the screen is width * pixel = 4/3 * height.
  return reduced({std::int64_t{4} * height, std::int64_t{3} * width});
}

Size shown_size(int width, int height, Aspect aspect, int scale) {
  const std::int64_t w = std::int64_t{width} * scale;
  const std::int64_t h = std::int64_t{height} * scale;
  const Rational pixel = pixel_aspect(width, height, aspect);
  // Rounded half up: w * num / den to the nearest whole number.
  const auto grown = [](std::int64_t side, std::int64_t num, std::int64_t den) {
    // Doubling both terms adds the half in whole numbers: 200 rows at 6/5 give (2400 + 5) / 10 =
    // 240.
    return static_cast<int>((2 * side * num + den) / (2 * den));
  };
  // Tall pixels grow the height, wide ones the width, so neither side shrinks: 200 x 200 at 4:3
  // has pixels 4:3 and becomes 267 x 200.
  if (pixel.num < pixel.den) return {static_cast<int>(w), grown(h, pixel.den, pixel.num)};
  if (pixel.num > pixel.den) return {grown(w, pixel.num, pixel.den), static_cast<int>(h)};
  return {static_cast<int>(w), static_cast<int>(h)};
}

std::string likely_aspect_text(int width, int height) {
  if (!drawn_for_four_thirds(width, height)) return "1:1 likely, square pixels";
  const Rational pixel = pixel_aspect(width, height, Aspect::four_thirds);
  return "4:3 likely, pixels " + std::to_string(pixel.num) + ":" + std::to_string(pixel.den) +
         " (a size drawn for 4:3 screens)";
}

FrameStretch::FrameStretch(int width, int height, int out_width, int out_height)
    : width_(width),
      height_(height),
      filter_(width, height, out_width, out_height),
      rgb_(static_cast<std::size_t>(width) * 3),
      rgbx_(static_cast<std::size_t>(width) * 4, 0xFF) {}

const std::uint8_t* FrameStretch::row(const anim::FrameImage& picture, int y) {
  picture.rgb_row(y, rgb_.data());
  // The fourth byte keeps the 0xFF set by the constructor. The next call overwrites the buffer
  // returned here.
  for (std::size_t x = 0, n = static_cast<std::size_t>(width_); x < n; ++x) {
    rgbx_[4 * x] = rgb_[3 * x];
    rgbx_[4 * x + 1] = rgb_[3 * x + 1];
    rgbx_[4 * x + 2] = rgb_[3 * x + 2];
  }
  return rgbx_.data();
}

void FrameStretch::draw(const anim::FrameImage& picture, anim::FrameImage& out) {
  // An image that already fits is drawn over, so a run of frames can share one allocation.
  if (out.kind() != anim::ImageKind::rgb || out.width() != out_width() ||
      out.height() != out_height()) {
    out = anim::FrameImage(anim::ImageKind::rgb, out_width(), out_height());
  }
  const auto row_bytes = static_cast<std::size_t>(out_width()) * 3;
  // Taken after the replacement above, which would leave an earlier pointer dangling.
  std::uint8_t* pixels = out.rgb().data();
  rows(picture, [&](int j, const std::uint8_t* rgbx) {
    std::uint8_t* to = pixels + static_cast<std::size_t>(j) * row_bytes;
    for (std::size_t x = 0, n = static_cast<std::size_t>(out_width()); x < n; ++x) {
      to[3 * x] = rgbx[4 * x];
      to[3 * x + 1] = rgbx[4 * x + 1];
      to[3 * x + 2] = rgbx[4 * x + 2];
    }
  });
}

}  // namespace zoetra::share
