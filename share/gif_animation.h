// Animated GIF made in memory through giflib, from frames already mapped to
// palette indices (gif_colours.h). Each frame after the first stores just
// the rectangle that changed since the one before, with the pixels that kept
// their index transparent, and leaves the picture in place for the next; a
// frame with a palette of its own is stored whole with it. Plays on and on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "share/gif_palette.h"

struct GifFileType;

namespace zoetra::share {

class GifAnimation {
 public:
  GifAnimation(int width, int height);
  ~GifAnimation();
  GifAnimation(const GifAnimation&) = delete;
  GifAnimation& operator=(const GifAnimation&) = delete;

  // A frame of width x height indices into `palette`, shown for `delay`
  // hundredths of a second; `whole` as GifColours maps it. The
  // first frame's palette becomes the file's global one.
  bool add(std::span<const std::uint8_t> indices, const Palette& palette, bool whole, int delay);
  // The whole file; nothing on a failure.
  std::optional<std::vector<std::uint8_t>> finish();
  const std::string& error() const { return error_; }

 private:
  static int write(GifFileType* gif, const std::uint8_t* bytes, int length);
  bool start(const Palette& global);
  bool failed(int code);

  int width_;
  int height_;
  GifFileType* gif_ = nullptr;
  std::vector<std::uint8_t> bytes_;
  std::vector<std::uint8_t> previous_;  // the indices on show
  std::vector<std::uint8_t> line_;
  Palette global_;
  std::string error_;
};

}  // namespace zoetra::share
