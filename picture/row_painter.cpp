/*
 * Places rows of blue, green, red and alpha bytes on a 15-bit canvas or in a frame of 8-bit
 * components, the latter whenever frame_ is set. begin() must succeed first: it settles the plan,
 * the position and the buffers that row() relies on. Each row is composed if needed, then drawn as
 * it is (factor 1), repeated (a larger factor) or passed through the area filter (factor 0). All
 * three paths end in draw(), which drops rows outside the target and has reduce() make the 15-bit
 * pixels.
 */
#include "picture/row_painter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "common/pixel.h"

namespace zoetra::picture {

namespace {

HiColor hicolor_of(const Rgb& c) {
  return hicolor_from_bgr(c.blue, c.green, c.red);
}

}  // namespace

// Both picture sides must be at least 1, as they are divisors; begin() checks this first. For 320
// x 200 on a 640 x 480 canvas with no screen given, 640 * 200 <= 480 * 320, so the width fills the
// canvas, the height comes to 400 and the factor is 2.
FitPlan fit_plan(Size picture, Size canvas, Size screen) {
  FitPlan plan;
  Size& drawn = plan.drawn;
  // 64 bits, because products such as 2 * h * ch * sw pass 32 bits for large pictures.
  const std::int64_t w = picture.width;
  const std::int64_t h = picture.height;
  const std::int64_t cw = canvas.width;
  const std::int64_t ch = canvas.height;
  // The screen's shape, sw : sh; the canvas's own when none is given.
  const bool own_shape = screen.width <= 0 || screen.height <= 0;
  const std::int64_t sw = own_shape ? cw : screen.width;
  const std::int64_t sh = own_shape ? ch : screen.height;
  // Limited by the width when the picture is at least as wide as the
  // screen for its height: w / h >= sw / sh. Each side is the other's
  // length on the screen in canvas pixels, rounded to the nearest.
  if (sw * h <= sh * w) {
    drawn.width = canvas.width;
    // At least 1: a 16384 x 1 picture on a 640 x 480 canvas would round to no rows at all.
    drawn.height =
        static_cast<int>(std::max<std::int64_t>(1, (2 * h * ch * sw + w * sh) / (2 * w * sh)));
    if (canvas.width % picture.width == 0) plan.factor = canvas.width / picture.width;
  } else {
    drawn.height = canvas.height;
    drawn.width =
        static_cast<int>(std::max<std::int64_t>(1, (2 * w * cw * sh + h * sw) / (2 * h * sw)));
    if (canvas.height % picture.height == 0) plan.factor = canvas.height / picture.height;
  }
  // A whole factor only where both sides grow by it exactly.
  if (plan.factor > 0 && drawn != Size{picture.width * plan.factor, picture.height * plan.factor}) {
    // 320 x 240 on a 640 x 400 canvas shown at 4 : 3 doubles in width, but its height comes to
    // 400, not 480, so it goes through the filter.
    plan.factor = 0;
  }
  return plan;
}

FitPlan fit_plan(Size picture) {
  return fit_plan(picture, Size{kCanvasWidth, kCanvasHeight});
}

RowPainter::RowPainter(const DrawOptions& options, FrameCanvas& canvas)
    : options_(options), canvas_(&canvas) {}

RowPainter::RowPainter(const TrueColourOptions& options, TrueColourFrame& frame)
    : frame_options_(options), frame_(&frame) {
  options_.fit = options.fit;
  options_.background = options.background;
  // Only the 15-bit words are dithered, so without them the option has no effect.
  options_.dither = options.words && options.dither;
}

RowPainter::~RowPainter() = default;

LoadStatus RowPainter::begin(const PictureShape& shape) {
  // A frame takes the larger limit even without fit; begin_frame then checks for the exact size.
  if (!size_accepted(shape.size.width, shape.size.height, options_.fit || frame_ != nullptr)) {
    return LoadStatus::unknown_type;
  }
  shape_ = shape;
  compose_ = options_.background.has_value() && shape.alpha;
  dither_ = options_.dither && shape.true_colour;
  keep_alpha_ = frame_ != nullptr && frame_options_.keep_alpha && shape.alpha;
  // Errors diffused from an earlier picture must not reach this one.
  ditherer_ = targa::Ditherer();
  filter_.reset();
  plan_ = FitPlan{shape.size, 1};
  if (frame_ != nullptr) {
    const LoadStatus status = begin_frame();
    if (failed(status)) return status;
  } else {
    if (options_.fit) {
      plan_ = fit_plan(shape.size);
      // Bars first; the picture is drawn over the rest.
      canvas_->pixels.fill(hicolor_of(options_.background.value_or(Rgb{})));
    }
    at_ = centred_placement(plan_.drawn.width, plan_.drawn.height);
  }
  try {
    // Caught below because the PNG reader calls begin() from within libpng, which no exception may
    // cross.
    if (plan_.factor > 1) wide_.resize(static_cast<std::size_t>(plan_.drawn.width) * 4);
    if (plan_.factor == 0) {
      filter_ = std::make_unique<AreaFilter>(shape.size.width, shape.size.height, plan_.drawn.width,
                                             plan_.drawn.height, shape.bottom_up, keep_alpha_);
    }
  } catch (const std::bad_alloc&) {
    return LoadStatus::cannot_allocate;
  }
  return LoadStatus::ok;
}

// The frame at the canvas's size, and where the picture goes in it.
LoadStatus RowPainter::begin_frame() {
  const Size canvas = frame_options_.canvas;
  if (canvas.width < 1 || canvas.height < 1) return LoadStatus::unknown_type;
  if (options_.fit) {
    plan_ = fit_plan(shape_.size, canvas, frame_options_.screen);
  } else if (shape_.size != canvas) {
    return LoadStatus::unknown_type;
  }
  const Rgb bar = options_.background.value_or(Rgb{});
  const std::size_t pixels =
      static_cast<std::size_t>(canvas.width) * static_cast<std::size_t>(canvas.height);
  try {
    // The whole frame is filled with the bar colour, opaque, and the picture is drawn over it.
    frame_->pixels.assign(pixels, Rgba{bar.red, bar.green, bar.blue, 0xFF});
    frame_->words.assign(frame_options_.words ? pixels : 0, hicolor_of(bar));
  } catch (const std::bad_alloc&) {
    return LoadStatus::cannot_allocate;
  }
  frame_->width = canvas.width;
  frame_->height = canvas.height;
  // An odd spare pixel goes to the right or the bottom: 533 columns in 640 leave 53 on the left
  // and 54 on the right.
  at_.left = (canvas.width - plan_.drawn.width) / 2;
  at_.top = (canvas.height - plan_.drawn.height) / 2;
  // The last row drawn, inclusive, as draw() compares against it.
  at_.bottom = at_.top + plan_.drawn.height - 1;
  at_.visible = plan_.drawn.width;
  return LoadStatus::ok;
}

// Works in place, and needs a background, which compose_ guarantees. A component of 200 at alpha
// 128 over 100 gives (25600 + 12700 + 127) / 255 = 150.
void RowPainter::compose(std::span<std::uint8_t> bgra) const {
  const Rgb bg = *options_.background;
  const std::array<unsigned, 3> under = {bg.blue, bg.green, bg.red};
  for (std::size_t i = 0; i + 3 < bgra.size(); i += 4) {
    const unsigned a = bgra[i + 3];
    for (std::size_t c = 0; c < 3; ++c) {
      // Rounded to the nearest: the sum over 255 never ends in a half.
      bgra[i + c] = static_cast<std::uint8_t>((a * bgra[i + c] + (255 - a) * under[c] + 127) / 255);
    }
    if (!keep_alpha_) bgra[i + 3] = 0xFF;
  }
}

void RowPainter::draw(int canvas_row, int left, const std::uint8_t* bgra, int count) {
  if (frame_ != nullptr) {
    if (canvas_row < 0 || canvas_row > at_.bottom) return;
    const std::size_t at =
        static_cast<std::size_t>(canvas_row) * static_cast<std::size_t>(frame_->width) +
        static_cast<std::size_t>(left);
    Rgba* out = frame_->pixels.data() + at;
    for (int i = 0; i < count; ++i) {
      const std::uint8_t* p = bgra + static_cast<std::ptrdiff_t>(i) * 4;
      out[i] = {p[2], p[1], p[0], keep_alpha_ ? p[3] : std::uint8_t{0xFF}};
    }
    if (frame_options_.words) reduce(bgra, count, frame_->words.data() + at);
    return;
  }
  // Rows below the canvas are dropped here, which cuts off the bottom of a tall picture.
  if (canvas_row < 0 || canvas_row > at_.bottom || canvas_row > kLastRow) return;
  reduce(bgra, count, canvas_->row(canvas_row).data() + left);
}

void RowPainter::reduce(const std::uint8_t* bgra, int count, HiColor* out) {
  // The ditherer keeps its state from one row to the next, so rows must come here in drawing
  // order.
  if (dither_) {
    ditherer_.convert_row<4>(bgra, count, out);
    return;
  }
  for (int i = 0; i < count; ++i, bgra += 4) out[i] = hicolor_from_bgr(bgra[0], bgra[1], bgra[2]);
}

void RowPainter::row(int y, std::span<std::uint8_t> bgra) {
  // Composed before any scaling, so that the filter mixes finished colours and a repeated row is
  // composed once.
  if (compose_) compose(bgra);
  if (plan_.factor == 1) {
    draw(at_.top + y, at_.left, bgra.data(), at_.visible);
    return;
  }
  if (plan_.factor > 1) {
    const int k = plan_.factor;
    for (int i = 0; i < shape_.size.width; ++i) {
      for (int t = 0; t < k; ++t) {
        // With k = 2, pixel 3 fills places 6 and 7.
        std::memcpy(&wide_[static_cast<std::size_t>(i * k + t) * 4],
                    &bgra[static_cast<std::size_t>(i) * 4], 4);
      }
    }
    // In the order the rows come, so the error diffusion runs the same way.
    for (int t = 0; t < k; ++t) {
      // With k = 3, stored row 5 fills rows 15, 16, 17, or 17, 16, 15 when the picture is stored
      // bottom up.
      const int out_row = y * k + (shape_.bottom_up ? k - 1 - t : t);
      draw(at_.top + out_row, at_.left, wide_.data(), plan_.drawn.width);
    }
    return;
  }
  // The filter numbers its rows within the drawn picture, so at_.top is added here as on the other
  // paths.
  filter_->add(y, bgra.data(), [&](int out_row, const std::uint8_t* scaled) {
    draw(at_.top + out_row, at_.left, scaled, plan_.drawn.width);
  });
}

}  // namespace zoetra::picture
