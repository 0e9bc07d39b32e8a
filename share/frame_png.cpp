#include "share/frame_png.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/pixel.h"

namespace zoetra::share {

namespace {

// The colours of a picture of 15-bit words as a palette, and each colour's
// index in it, when it has at most 256; nothing otherwise. Found in a pass
// of its own, so that no picture of indices is held beside the frame.
class WordPalette {
 public:
  bool find(std::span<const HiColor> words) {
    for (const HiColor word : words) {
      const std::size_t colour = word & 0x7FFFu;
      if (slot_[colour] != 0) continue;
      if (seen_.size() == 256) return false;
      seen_.push_back(static_cast<std::uint16_t>(colour));
      slot_[colour] = static_cast<std::uint16_t>(seen_.size());
      const auto p = static_cast<HiColor>(colour);
      rgb_.insert(rgb_.end(), {expand5(red_of(p)), expand5(green_of(p)), expand5(blue_of(p))});
    }
    return true;
  }
  ~WordPalette() {
    for (const std::uint16_t colour : seen_) slot_[colour] = 0;
  }

  std::span<const std::uint8_t> rgb() const { return rgb_; }
  std::uint8_t index(HiColor word) const {
    return static_cast<std::uint8_t>(slot_[word & 0x7FFFu] - 1);
  }

 private:
  // Index + 1 of each 15-bit colour seen, 0 for none; cleared again after.
  static thread_local std::vector<std::uint16_t> slot_;
  std::vector<std::uint16_t> seen_;
  std::vector<std::uint8_t> rgb_;  // RGB triples
};

thread_local std::vector<std::uint16_t> WordPalette::slot_(std::size_t{1} << 15, 0);

}  // namespace

Status write_frame_png(const anim::FrameImage& picture, PngWriter& png) {
  const auto width = static_cast<std::uint32_t>(picture.width());
  const auto height = static_cast<std::uint32_t>(picture.height());
  const auto row_of = [width](auto pixels, std::uint32_t y) {
    return pixels.subspan(std::size_t{y} * width, width);
  };
  Status drawn;
  if (picture.kind() == anim::ImageKind::indexed) {
    std::vector<std::uint8_t> palette;
    palette.reserve(picture.palette().size() * 3);
    for (const anim::Rgb& c : picture.palette())
      palette.insert(palette.end(), {c.red, c.green, c.blue});
    drawn = png.begin_indexed(width, height, palette);
    for (std::uint32_t y = 0; drawn && y < height; ++y)
      drawn = png.write_row(row_of(picture.indices(), y));
  } else if (WordPalette colours; picture.holds_words() && colours.find(picture.words())) {
    std::vector<std::uint8_t> row(width);
    drawn = png.begin_indexed(width, height, colours.rgb());
    for (std::uint32_t y = 0; drawn && y < height; ++y) {
      const std::span<const HiColor> words = row_of(picture.words(), y);
      for (std::uint32_t x = 0; x < width; ++x) row[x] = colours.index(words[x]);
      drawn = png.write_row(row);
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
