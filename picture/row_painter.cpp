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

FitPlan fit_plan(int width, int height) {
  FitPlan plan;
  // Limited by the width when 640 / width <= 480 / height.
  const bool by_width = std::int64_t{kCanvasWidth} * height <= std::int64_t{kCanvasHeight} * width;
  if (by_width) {
    plan.width = kCanvasWidth;
    plan.height = static_cast<int>(
        std::max<std::int64_t>(1, (std::int64_t{2} * height * kCanvasWidth + width) / (2 * width)));
    if (kCanvasWidth % width == 0) plan.factor = kCanvasWidth / width;
  } else {
    plan.height = kCanvasHeight;
    plan.width = static_cast<int>(std::max<std::int64_t>(
        1, (std::int64_t{2} * width * kCanvasHeight + height) / (2 * height)));
    if (kCanvasHeight % height == 0) plan.factor = kCanvasHeight / height;
  }
  // A whole factor only where both sides grow by it exactly.
  if (plan.factor > 0 && (plan.width != width * plan.factor || plan.height != height * plan.factor))
    plan.factor = 0;
  return plan;
}

RowPainter::RowPainter(const DrawOptions& options, FrameCanvas& canvas)
    : options_(options), canvas_(canvas) {}

RowPainter::~RowPainter() = default;

LoadStatus RowPainter::begin(const PictureShape& shape) {
  if (!size_accepted(shape.width, shape.height, options_.fit)) return LoadStatus::unknown_type;
  shape_ = shape;
  compose_ = options_.background.has_value() && shape.alpha;
  dither_ = options_.dither && shape.true_colour;
  ditherer_ = targa::Ditherer();
  filter_.reset();
  plan_ = FitPlan{shape.width, shape.height, 1};
  if (options_.fit) {
    plan_ = fit_plan(shape.width, shape.height);
    // Bars first; the picture is drawn over the rest.
    canvas_.pixels.fill(hicolor_of(options_.background.value_or(Rgb{})));
  }
  at_ = centred_placement(plan_.width, plan_.height);
  try {
    if (plan_.factor > 1) wide_.resize(static_cast<std::size_t>(plan_.width) * 4);
    if (plan_.factor == 0) {
      filter_ = std::make_unique<AreaFilter>(shape.width, shape.height, plan_.width, plan_.height,
                                             shape.bottom_up);
    }
  } catch (const std::bad_alloc&) {
    return LoadStatus::cannot_allocate;
  }
  return LoadStatus::ok;
}

void RowPainter::compose(std::span<std::uint8_t> bgra) const {
  const Rgb bg = *options_.background;
  const std::array<unsigned, 3> under = {bg.blue, bg.green, bg.red};
  for (std::size_t i = 0; i + 3 < bgra.size(); i += 4) {
    const unsigned a = bgra[i + 3];
    for (std::size_t c = 0; c < 3; ++c) {
      // Rounded to the nearest: the sum over 255 never ends in a half.
      bgra[i + c] = static_cast<std::uint8_t>((a * bgra[i + c] + (255 - a) * under[c] + 127) / 255);
    }
    bgra[i + 3] = 0xFF;
  }
}

void RowPainter::draw(int canvas_row, int left, const std::uint8_t* bgra, int count) {
  if (canvas_row < 0 || canvas_row > at_.bottom || canvas_row > kLastRow) return;
  HiColor* out = canvas_.row(canvas_row).data() + left;
  if (dither_) {
    ditherer_.convert_row<4>(bgra, count, out);
    return;
  }
  for (int i = 0; i < count; ++i, bgra += 4) out[i] = hicolor_from_bgr(bgra[0], bgra[1], bgra[2]);
}

void RowPainter::row(int y, std::span<std::uint8_t> bgra) {
  if (compose_) compose(bgra);
  if (plan_.factor == 1) {
    draw(at_.top + y, at_.left, bgra.data(), at_.visible);
    return;
  }
  if (plan_.factor > 1) {
    const int k = plan_.factor;
    for (int i = 0; i < shape_.width; ++i) {
      for (int t = 0; t < k; ++t) {
        std::memcpy(&wide_[static_cast<std::size_t>(i * k + t) * 4],
                    &bgra[static_cast<std::size_t>(i) * 4], 4);
      }
    }
    // In the order the rows come, so the error diffusion runs the same way.
    for (int t = 0; t < k; ++t) {
      const int out_row = y * k + (shape_.bottom_up ? k - 1 - t : t);
      draw(at_.top + out_row, at_.left, wide_.data(), plan_.width);
    }
    return;
  }
  filter_->add(y, bgra.data(), [&](int out_row, const std::uint8_t* scaled) {
    draw(at_.top + out_row, at_.left, scaled, plan_.width);
  });
}

}  // namespace zoetra::picture
