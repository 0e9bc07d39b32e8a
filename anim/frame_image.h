// A frame as a file shows it: the image the reader decodes each frame onto,
// at the file's own width and height (the converter's input pictures are
// another thing, picture/). Our own files give 15-bit words (the writer's
// frame canvas, words kept as stored, bit 15 included); 15-bit FLC files
// give plain RGB555 words (bit 15 cleared); the family's 8-bit members give
// palette indices and the palette in force at that frame. A frame drawn
// again at another shape (share/aspect.h) holds 8-bit RGB; no file gives
// that kind.
// Everything that shows or writes a frame reads it through rgb_row() or
// at(), or takes the stored words or indices when it keeps them unchanged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/pixel.h"

namespace zoetra::anim {

using zoetra::Rgb;

using Palette = std::array<Rgb, 256>;

enum class ImageKind : std::uint8_t {
  hicolor,  // 15-bit words as our own files store them
  rgb555,   // 15-bit words of a 15-bit FLC, bit 15 always 0
  indexed,  // 8-bit indices into a 256-colour palette
  rgb,      // 8-bit red, green and blue, three bytes a pixel
};

class FrameImage {
 public:
  FrameImage() = default;
  // All black: words 0, indices 0 with an all-black palette, or RGB 0.
  FrameImage(ImageKind kind, int width, int height);

  ImageKind kind() const { return kind_; }
  // The pixels are words(), not indices() or rgb().
  bool holds_words() const { return kind_ == ImageKind::hicolor || kind_ == ImageKind::rgb555; }
  int width() const { return width_; }
  int height() const { return height_; }
  std::size_t pixel_count() const {
    return static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
  }

  // Row-major storage; the span of the kind not held is empty.
  std::span<HiColor> words() { return words_; }
  std::span<const HiColor> words() const { return words_; }
  std::span<std::uint8_t> indices() { return indices_; }
  std::span<const std::uint8_t> indices() const { return indices_; }
  std::span<std::uint8_t> rgb() { return rgb_; }
  std::span<const std::uint8_t> rgb() const { return rgb_; }
  Palette& palette() { return palette_; }
  const Palette& palette() const { return palette_; }

  Rgb at(int x, int y) const;
  // Row y as 8-bit RGB triples into `rgb`, which holds 3 * width() bytes.
  void rgb_row(int y, std::uint8_t* rgb) const;
  // Every pixel black again, the palette kept.
  void clear();

  friend bool operator==(const FrameImage&, const FrameImage&) = default;

 private:
  ImageKind kind_ = ImageKind::hicolor;
  int width_ = 0;
  int height_ = 0;
  std::vector<HiColor> words_;
  std::vector<std::uint8_t> indices_;
  std::vector<std::uint8_t> rgb_;
  Palette palette_{};
};

}  // namespace zoetra::anim
