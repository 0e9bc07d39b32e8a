// The shape a picture is shown in. Pictures of 320 x 200 and 640 x 400 were
// drawn for 4:3 screens, whose pixels are taller than wide (5:6): shown with
// square pixels they look squashed. An aspect of 4:3 shows the whole picture
// 4:3, 1:1 keeps the pixels square, and auto takes 4:3 for those two sizes
// and 1:1 for every other. A format that stores the shape of its pixels
// (MP4, WebM) keeps the picture as it is and says so; everything else draws
// the picture again at the shape, one side grown (never shrunk), through
// the area filter in linear light.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "anim/frame_image.h"
#include "common/area_filter.h"
#include "common/geometry.h"
#include "share/export_plan.h"

namespace zoetra::share {

enum class Aspect { square, four_thirds, automatic };

// "1:1", "4:3" or "auto".
std::optional<Aspect> parse_aspect(std::string_view name);

// Whether a picture of this size was likely drawn for a 4:3 screen with
// tall pixels: 320 x 200 and 640 x 400.
bool drawn_for_four_thirds(int width, int height);

// The width of one pixel to its height, reduced: 1/1 unless `aspect` makes
// the picture 4:3, 5/6 for 320 x 200.
Rational pixel_aspect(int width, int height, Aspect aspect);

// The picture's size at `aspect`, each pixel first repeated `scale` times
// both ways: the side across the long pixels grows, rounded to the nearest
// pixel (320 x 200 at 4:3 is 320 x 240).
Size shown_size(int width, int height, Aspect aspect, int scale = 1);

// What info says of a picture of this size: "4:3 likely, pixels 5:6 (a size
// drawn for 4:3 screens)" or "1:1 likely, square pixels".
std::string likely_aspect_text(int width, int height);

// Frames of width x height drawn at out_width x out_height through the area
// filter in linear light.
class FrameStretch {
 public:
  FrameStretch(int width, int height, int out_width, int out_height);

  int out_width() const { return filter_.out_width(); }
  int out_height() const { return filter_.out_height(); }

  // The picture's rows at the output size, `emit(j, rgbx)` for each row j
  // in order: four bytes a pixel, red, green, blue and 0xFF.
  template <typename Emit>
  void rows(const anim::FrameImage& picture, Emit&& emit) {
    filter_.reset();
    for (int y = 0; y < height_; ++y) filter_.add(y, row(picture, y), emit);
  }
  // The picture at the output size as an image of 8-bit RGB.
  void draw(const anim::FrameImage& picture, anim::FrameImage& out);

 private:
  const std::uint8_t* row(const anim::FrameImage& picture, int y);

  int width_;
  int height_;
  AreaFilter filter_;
  std::vector<std::uint8_t> rgb_;   // a row of the picture
  std::vector<std::uint8_t> rgbx_;  // and as four bytes a pixel
};

}  // namespace zoetra::share
