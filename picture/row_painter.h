// Draws a picture handed over row by row onto the frame canvas, or into a
// frame of 8-bit components for the 8-bit members (true_colour.h): composed
// over the background colour where it has alpha, scaled to fit when asked,
// then, on the canvas, reduced to 15 bits by truncation or the error
// diffusion, as the Targa reader reduces a true-colour picture.
//
// Scaling keeps the shape and centres the result between bars. An
// enlargement by a whole factor repeats pixels, so pixel art stays sharp;
// every other size goes through the area filter in linear light
// (common/area_filter.h), row by row as the rows arrive.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "common/area_filter.h"
#include "common/canvas.h"
#include "common/picture_rows.h"
#include "picture/draw_options.h"
#include "picture/true_colour.h"
#include "targa/dither.h"

namespace zoetra::picture {

// The size a picture is drawn at on the canvas with --fit, and how:
// `factor` k of 1 or more repeats each pixel k x k times (1: drawn as it
// is), 0 scales through the area filter. On a canvas whose screen is not of
// its own shape (TrueColourOptions) the picture keeps its shape on the
// screen, and only the area filter scales it.
struct FitPlan {
  Size drawn;
  int factor = 0;
  friend bool operator==(const FitPlan&, const FitPlan&) = default;
};
FitPlan fit_plan(Size picture, Size canvas, Size screen = {});
// On the 640 x 480 frame canvas.
FitPlan fit_plan(Size picture);

class RowPainter final : public RowReceiver {
 public:
  RowPainter(const DrawOptions& options, FrameCanvas& canvas);
  // Into `frame`, which begin() sizes to the options' canvas.
  RowPainter(const TrueColourOptions& options, TrueColourFrame& frame);
  ~RowPainter();
  RowPainter(const RowPainter&) = delete;
  RowPainter& operator=(const RowPainter&) = delete;

  // unknown_type for a size the options do not read (into a frame without
  // fit, any size but the canvas's); cannot_allocate when the filter's rows
  // or the frame do not fit in memory.
  LoadStatus begin(const PictureShape& shape) override;
  void row(int y, std::span<std::uint8_t> bgra) override;

 private:
  // Draws `count` pixels of blue, green, red and alpha onto canvas (or
  // frame) row `canvas_row` from column `left`.
  void draw(int canvas_row, int left, const std::uint8_t* bgra, int count);
  // The same pixels as 15-bit words, truncated or through the error diffusion.
  void reduce(const std::uint8_t* bgra, int count, HiColor* out);
  void compose(std::span<std::uint8_t> bgra) const;
  LoadStatus begin_frame();

  DrawOptions options_;
  FrameCanvas* canvas_ = nullptr;
  TrueColourOptions frame_options_;
  TrueColourFrame* frame_ = nullptr;
  PictureShape shape_{};
  bool compose_ = false;
  bool dither_ = false;
  bool keep_alpha_ = false;
  targa::Ditherer ditherer_;
  FitPlan plan_{};
  Placement at_{};
  std::vector<std::uint8_t> wide_;  // a row repeated to its enlarged width
  std::unique_ptr<AreaFilter> filter_;
};

}  // namespace zoetra::picture
