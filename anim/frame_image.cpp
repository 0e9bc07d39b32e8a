/*
 * Keeps a frame's pixels in the one vector its kind uses and turns them into 8-bit RGB when read.
 * The constructor sizes that vector, and at() and rgb_row() branch on the same kind, so they don't
 * touch the two left empty.
 */
#include "anim/frame_image.h"

#include <algorithm>

namespace zoetra::anim {

FrameImage::FrameImage(ImageKind kind, int width, int height)
    : kind_(kind), width_(width), height_(height) {
  switch (kind) {
    case ImageKind::hicolor:
    case ImageKind::rgb555:
      words_.assign(pixel_count(), 0);
      break;
    case ImageKind::indexed:
      indices_.assign(pixel_count(), 0);
      break;
    case ImageKind::rgb:
      rgb_.assign(pixel_count() * 3, 0);
      break;
  }
}

Rgb FrameImage::at(int x, int y) const {
  // In a picture 640 wide, x 3 and y 2 give i = 1283, whose RGB triple starts at byte 3849; x and
  // y must lie inside the picture.
  const std::size_t i =
      static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
  if (kind_ == ImageKind::indexed) return palette_[indices_[i]];
  if (kind_ == ImageKind::rgb) return {rgb_[3 * i], rgb_[3 * i + 1], rgb_[3 * i + 2]};
  const HiColor p = words_[i];
  return {expand5(red_of(p)), expand5(green_of(p)), expand5(blue_of(p))};
}

void FrameImage::rgb_row(int y, std::uint8_t* rgb) const {
  const std::size_t from = static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
  const std::size_t n = static_cast<std::size_t>(width_);
  if (kind_ == ImageKind::indexed) {
    for (std::size_t x = 0; x < n; ++x, rgb += 3) {
      // An 8-bit index cannot pass the palette's 256 entries.
      const Rgb c = palette_[indices_[from + x]];
      rgb[0] = c.red;
      rgb[1] = c.green;
      rgb[2] = c.blue;
    }
    return;
  }
  if (kind_ == ImageKind::rgb) {
    std::copy_n(rgb_.begin() + static_cast<std::ptrdiff_t>(from * 3), n * 3, rgb);
    return;
  }
  for (std::size_t x = 0; x < n; ++x, rgb += 3) {
    const HiColor p = words_[from + x];
    rgb[0] = expand5(red_of(p));
    rgb[1] = expand5(green_of(p));
    rgb[2] = expand5(blue_of(p));
  }
}

void FrameImage::clear() {
  std::fill(words_.begin(), words_.end(), HiColor{0});
  // Index 0 shows palette entry 0, so FrameCursor::restart resets the palette too.
  std::fill(indices_.begin(), indices_.end(), std::uint8_t{0});
  std::fill(rgb_.begin(), rgb_.end(), std::uint8_t{0});
}

}  // namespace zoetra::anim
