#include "picture/row_painter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>

#include "common/pixel.h"

namespace zoetra::picture {

namespace {

constexpr int kStored = 256;
constexpr int kLightSteps = 65536;

// Linear light at 16 bits is finer than one stored step everywhere (the
// curve is steepest near black, 12.92 stored steps a unit of light), so a
// table of that many entries gives the rounded stored value.
struct LightTables {
  std::array<float, kStored> linear{};
  std::vector<std::uint8_t> stored;

  LightTables() : stored(kLightSteps) {
    for (int v = 0; v < kStored; ++v) {
      const double s = v / 255.0;
      linear[static_cast<std::size_t>(v)] =
          static_cast<float>(s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4));
    }
    for (int i = 0; i < kLightSteps; ++i) {
      const double l = i / double(kLightSteps - 1);
      const double s = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
      stored[static_cast<std::size_t>(i)] =
          static_cast<std::uint8_t>(std::clamp(std::lround(s * 255.0), 0L, 255L));
    }
  }
};

// Built before main, so that the painter's inner loop reads it unguarded.
const LightTables kLight;

HiColor hicolor_of(const Rgb& c) {
  return hicolor_from_bgr(c.blue, c.green, c.red);
}

}  // namespace

float to_linear(std::uint8_t value) {
  return kLight.linear[value];
}

std::uint8_t from_linear(float light) {
  const long i = std::lround(std::clamp(light, 0.0f, 1.0f) * (kLightSteps - 1));
  return kLight.stored[static_cast<std::size_t>(i)];
}

FitPlan fit_plan(int width, int height, const Geometry& canvas) {
  FitPlan plan;
  const std::int64_t w = width;
  const std::int64_t h = height;
  const std::int64_t cw = canvas.width;
  const std::int64_t ch = canvas.height;
  // The screen's shape, sw : sh; the canvas's own when none is given.
  const bool own_shape = canvas.screen_width <= 0 || canvas.screen_height <= 0;
  const std::int64_t sw = own_shape ? cw : canvas.screen_width;
  const std::int64_t sh = own_shape ? ch : canvas.screen_height;
  // Limited by the width when the picture is at least as wide as the
  // screen for its height: w / h >= sw / sh. Each side is the other's
  // length on the screen in canvas pixels, rounded to the nearest.
  if (sw * h <= sh * w) {
    plan.width = canvas.width;
    plan.height =
        static_cast<int>(std::max<std::int64_t>(1, (2 * h * ch * sw + w * sh) / (2 * w * sh)));
    if (canvas.width % width == 0) plan.factor = canvas.width / width;
  } else {
    plan.height = canvas.height;
    plan.width =
        static_cast<int>(std::max<std::int64_t>(1, (2 * w * cw * sh + h * sw) / (2 * h * sw)));
    if (canvas.height % height == 0) plan.factor = canvas.height / height;
  }
  // A whole factor only where both sides grow by it exactly.
  if (plan.factor > 0 && (plan.width != width * plan.factor || plan.height != height * plan.factor))
    plan.factor = 0;
  return plan;
}

FitPlan fit_plan(int width, int height) {
  return fit_plan(width, height, Geometry{kCanvasWidth, kCanvasHeight});
}

// The area filter. Along each axis output pixel j covers the picture from
// j * n / m to (j + 1) * n / m (n picture pixels, m output pixels); measured
// in units of 1/m of a picture pixel, every bound is a whole number, so the
// shares are exact fractions. With `alpha`, alpha is averaged too and each
// colour weighted by it.
class RowPainter::Filter {
 public:
  Filter(int width, int height, const FitPlan& plan, bool bottom_up, bool alpha)
      : width_(width),
        height_(height),
        out_width_(plan.width),
        out_height_(plan.height),
        bottom_up_(bottom_up),
        alpha_(alpha),
        channels_(alpha ? 4 : 3) {
    // Each picture pixel spans `out_width_` units, each output pixel `width_`.
    for (int j = 0; j < out_width_; ++j) {
      const std::int64_t from = std::int64_t{j} * width_;
      const std::int64_t to = from + width_;
      const int first = static_cast<int>(from / out_width_);
      const int last = static_cast<int>((to - 1) / out_width_);
      taps_first_.push_back(first);
      taps_count_.push_back(last - first + 1);
      for (int i = first; i <= last; ++i) {
        const std::int64_t lo = std::max(from, std::int64_t{i} * out_width_);
        const std::int64_t hi = std::min(to, std::int64_t{i + 1} * out_width_);
        weights_.push_back(static_cast<float>(double(hi - lo) / double(width_)));
      }
    }
    // Output rows that one picture row reaches, plus the ones still open.
    ring_ = (out_height_ + height_ - 1) / height_ + 2;
    sums_.assign(static_cast<std::size_t>(ring_) * row_values(), 0.0f);
    owner_.assign(static_cast<std::size_t>(ring_), -1);
    across_.resize(row_values());
    out_.resize(static_cast<std::size_t>(out_width_) * 4);
    next_ = bottom_up_ ? out_height_ - 1 : 0;
  }

  // Adds picture row `y`; `emit(j, bgra)` receives each output row once its
  // last picture row has been added, in the order the rows come.
  template <typename Emit>
  void add(int y, const std::uint8_t* bgra, Emit emit) {
    if (alpha_) {
      add_across_with_alpha(bgra);
    } else {
      add_across(bgra);
    }
    const std::int64_t from = std::int64_t{y} * out_height_;
    const std::int64_t to = from + out_height_;
    const int first = static_cast<int>(from / height_);
    const int last = static_cast<int>((to - 1) / height_);
    for (int j = first; j <= last; ++j) {
      const std::int64_t lo = std::max(from, std::int64_t{j} * height_);
      const std::int64_t hi = std::min(to, std::int64_t{j + 1} * height_);
      const float share = static_cast<float>(double(hi - lo) / double(height_));
      float* sum = row_sums(j);
      for (std::size_t k = 0; k < across_.size(); ++k) sum[k] += share * across_[k];
    }
    // Output row j is complete once the picture rows it covers have all
    // come: top-down, the last of them; bottom-up, the first.
    while (next_ >= 0 && next_ < out_height_) {
      const int last_needed =
          bottom_up_ ? static_cast<int>(std::int64_t{next_} * height_ / out_height_)
                     : static_cast<int>((std::int64_t{next_ + 1} * height_ - 1) / out_height_);
      if (bottom_up_ ? y > last_needed : y < last_needed) break;
      const float* sum = row_sums(next_);
      for (int j = 0; j < out_width_; ++j) {
        const float* s = sum + static_cast<std::size_t>(j) * channels_;
        std::uint8_t* o = &out_[static_cast<std::size_t>(j) * 4];
        if (alpha_) {
          const float a = s[3];
          for (std::size_t c = 0; c < 3; ++c) o[c] = a > 0 ? from_linear(s[c] / a) : 0;
          o[3] = static_cast<std::uint8_t>(std::lround(std::clamp(a, 0.0f, 1.0f) * 255.0f));
          continue;
        }
        o[0] = from_linear(s[0]);
        o[1] = from_linear(s[1]);
        o[2] = from_linear(s[2]);
        o[3] = 0xFF;
      }
      emit(next_, out_.data());
      owner_[static_cast<std::size_t>(next_ % ring_)] = -1;
      next_ += bottom_up_ ? -1 : 1;
    }
  }

 private:
  std::size_t row_values() const { return static_cast<std::size_t>(out_width_) * channels_; }

  void add_across(const std::uint8_t* bgra) {
    std::size_t w = 0;
    for (int j = 0; j < out_width_; ++j) {
      float b = 0, g = 0, r = 0;
      const std::uint8_t* p =
          bgra + static_cast<std::size_t>(taps_first_[static_cast<std::size_t>(j)]) * 4;
      for (int k = 0; k < taps_count_[static_cast<std::size_t>(j)]; ++k, p += 4) {
        const float share = weights_[w++];
        b += share * to_linear(p[0]);
        g += share * to_linear(p[1]);
        r += share * to_linear(p[2]);
      }
      float* a = &across_[static_cast<std::size_t>(j) * 3];
      a[0] = b;
      a[1] = g;
      a[2] = r;
    }
  }

  // Colours weighted by their alpha, and the alpha.
  void add_across_with_alpha(const std::uint8_t* bgra) {
    std::size_t w = 0;
    for (int j = 0; j < out_width_; ++j) {
      float b = 0, g = 0, r = 0, a = 0;
      const std::uint8_t* p =
          bgra + static_cast<std::size_t>(taps_first_[static_cast<std::size_t>(j)]) * 4;
      for (int k = 0; k < taps_count_[static_cast<std::size_t>(j)]; ++k, p += 4) {
        const float share = weights_[w++] * (static_cast<float>(p[3]) / 255.0f);
        b += share * to_linear(p[0]);
        g += share * to_linear(p[1]);
        r += share * to_linear(p[2]);
        a += share;
      }
      float* out = &across_[static_cast<std::size_t>(j) * 4];
      out[0] = b;
      out[1] = g;
      out[2] = r;
      out[3] = a;
    }
  }

  float* row_sums(int j) {
    const auto slot = static_cast<std::size_t>(j % ring_);
    float* sum = &sums_[slot * row_values()];
    if (owner_[slot] != j) {
      std::fill_n(sum, row_values(), 0.0f);
      owner_[slot] = j;
    }
    return sum;
  }

  int width_, height_, out_width_, out_height_;
  bool bottom_up_;
  bool alpha_;
  std::size_t channels_;
  std::vector<int> taps_first_, taps_count_;
  std::vector<float> weights_;
  int ring_ = 0;
  std::vector<float> sums_;  // ring_ rows of out_width_ x (blue, green, red[, alpha])
  std::vector<int> owner_;   // the output row each ring slot holds, -1: none
  std::vector<float> across_;
  std::vector<std::uint8_t> out_;
  int next_ = 0;  // the next output row to complete
};

RowPainter::RowPainter(const DrawOptions& options, FrameCanvas& canvas)
    : options_(options), canvas_(&canvas) {}

RowPainter::RowPainter(const TrueColourOptions& options, TrueColourFrame& frame)
    : frame_options_(options), frame_(&frame) {
  options_.fit = options.fit;
  options_.background = options.background;
}

RowPainter::~RowPainter() = default;

LoadStatus RowPainter::begin(const PictureShape& shape) {
  if (!size_accepted(shape.width, shape.height, options_.fit || frame_ != nullptr)) {
    return LoadStatus::unknown_type;
  }
  shape_ = shape;
  compose_ = options_.background.has_value() && shape.alpha;
  dither_ = options_.dither && shape.true_colour;
  keep_alpha_ = frame_ != nullptr && frame_options_.keep_alpha && shape.alpha;
  ditherer_ = targa::Ditherer();
  filter_.reset();
  plan_ = FitPlan{shape.width, shape.height, 1};
  if (frame_ != nullptr) {
    const LoadStatus status = begin_frame();
    if (failed(status)) return status;
  } else {
    if (options_.fit) {
      plan_ = fit_plan(shape.width, shape.height);
      // Bars first; the picture is drawn over the rest.
      canvas_->pixels.fill(hicolor_of(options_.background.value_or(Rgb{})));
    }
    at_ = centred_placement(plan_.width, plan_.height);
  }
  try {
    if (plan_.factor > 1) wide_.resize(static_cast<std::size_t>(plan_.width) * 4);
    if (plan_.factor == 0) {
      filter_ =
          std::make_unique<Filter>(shape.width, shape.height, plan_, shape.bottom_up, keep_alpha_);
    }
  } catch (const std::bad_alloc&) {
    return LoadStatus::cannot_allocate;
  }
  return LoadStatus::ok;
}

// The frame at the canvas's size, and where the picture goes in it.
LoadStatus RowPainter::begin_frame() {
  const Geometry& canvas = frame_options_.canvas;
  if (canvas.width < 1 || canvas.height < 1) return LoadStatus::unknown_type;
  if (options_.fit) {
    plan_ = fit_plan(shape_.width, shape_.height, canvas);
  } else if (shape_.width != canvas.width || shape_.height != canvas.height) {
    return LoadStatus::unknown_type;
  }
  const Rgb bar = options_.background.value_or(Rgb{});
  try {
    frame_->pixels.assign(
        static_cast<std::size_t>(canvas.width) * static_cast<std::size_t>(canvas.height),
        Rgba{bar.red, bar.green, bar.blue, 0xFF});
  } catch (const std::bad_alloc&) {
    return LoadStatus::cannot_allocate;
  }
  frame_->width = canvas.width;
  frame_->height = canvas.height;
  at_.left = (canvas.width - plan_.width) / 2;
  at_.top = (canvas.height - plan_.height) / 2;
  at_.bottom = at_.top + plan_.height - 1;
  at_.visible = plan_.width;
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
    if (!keep_alpha_) bgra[i + 3] = 0xFF;
  }
}

void RowPainter::draw(int canvas_row, int left, const std::uint8_t* bgra, int count) {
  if (frame_ != nullptr) {
    if (canvas_row < 0 || canvas_row > at_.bottom) return;
    Rgba* out = frame_->pixels.data() +
                static_cast<std::size_t>(canvas_row) * static_cast<std::size_t>(frame_->width) +
                left;
    for (int i = 0; i < count; ++i, bgra += 4) {
      out[i] = {bgra[2], bgra[1], bgra[0], keep_alpha_ ? bgra[3] : std::uint8_t{0xFF}};
    }
    return;
  }
  if (canvas_row < 0 || canvas_row > at_.bottom || canvas_row > kLastRow) return;
  HiColor* out = canvas_->row(canvas_row).data() + left;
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
