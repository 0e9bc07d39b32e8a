#include "share/frame_png.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/pixel.h"

namespace zoetra::share {

namespace {

// The picture's colours as a palette and each pixel's index, when it has
// at most 256; nothing otherwise.
struct IndexedImage {
  std::vector<std::uint8_t> palette;  // RGB triples
  std::vector<std::uint8_t> indices;
};
std::optional<IndexedImage> as_indexed(const anim::FrameImage& picture) {
  IndexedImage indexed;
  if (picture.kind() == anim::ImageKind::indexed) {
    for (const anim::Rgb& c : picture.palette()) {
      indexed.palette.insert(indexed.palette.end(), {c.red, c.green, c.blue});
    }
    indexed.indices.assign(picture.indices().begin(), picture.indices().end());
    return indexed;
  }
  // Index + 1 of each 15-bit colour seen, 0 for none; cleared again after.
  thread_local std::vector<std::uint16_t> slot(std::size_t{1} << 15, 0);
  std::vector<std::uint16_t> seen;
  indexed.indices.resize(picture.words().size());
  bool fits = true;
  for (std::size_t i = 0; i < picture.words().size(); ++i) {
    const std::size_t colour = picture.words()[i] & 0x7FFFu;
    if (slot[colour] == 0) {
      if (seen.size() == 256) {
        fits = false;
        break;
      }
      seen.push_back(static_cast<std::uint16_t>(colour));
      slot[colour] = static_cast<std::uint16_t>(seen.size());
      const auto p = static_cast<HiColor>(colour);
      indexed.palette.insert(indexed.palette.end(),
                             {expand5(red_of(p)), expand5(green_of(p)), expand5(blue_of(p))});
    }
    indexed.indices[i] = static_cast<std::uint8_t>(slot[colour] - 1);
  }
  for (const std::uint16_t colour : seen) slot[colour] = 0;
  if (!fits) return std::nullopt;
  return indexed;
}

}  // namespace

Status write_frame_png(const anim::FrameImage& picture, PngWriter& png) {
  const auto width = static_cast<std::uint32_t>(picture.width());
  const auto height = static_cast<std::uint32_t>(picture.height());
  Status drawn;
  if (const auto indexed = as_indexed(picture)) {
    drawn = png.begin_indexed(width, height, indexed->palette);
    for (std::uint32_t y = 0; drawn && y < height; ++y) {
      drawn = png.write_row(std::span(indexed->indices).subspan(std::size_t{y} * width, width));
    }
  } else {
    std::vector<std::uint8_t> row(std::size_t{width} * 3);
    drawn = png.begin(width, height);
    for (int y = 0; drawn && y < picture.height(); ++y) {
      picture.rgb_row(y, row.data());
      drawn = png.write_row(row);
    }
  }
  if (drawn) drawn = png.end();
  return drawn;
}

}  // namespace zoetra::share
