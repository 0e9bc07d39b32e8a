#include "common/area_filter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace zoetra {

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

// Built before main, so that the filter's inner loop reads it unguarded.
const LightTables kLight;

}  // namespace

float to_linear(std::uint8_t value) {
  return kLight.linear[value];
}

std::uint8_t from_linear(float light) {
  const long i = std::lround(std::clamp(light, 0.0f, 1.0f) * (kLightSteps - 1));
  return kLight.stored[static_cast<std::size_t>(i)];
}

// Along each axis output pixel j covers the picture from j * n / m to
// (j + 1) * n / m (n picture pixels, m output pixels); measured in units of
// 1/m of a picture pixel, every bound is a whole number, so the shares are
// exact fractions.
AreaFilter::AreaFilter(int width, int height, int out_width, int out_height, bool bottom_up,
                       bool alpha)
    : width_(width),
      height_(height),
      out_width_(out_width),
      out_height_(out_height),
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
  reset();
}

void AreaFilter::reset() {
  std::fill(owner_.begin(), owner_.end(), -1);
  next_ = bottom_up_ ? out_height_ - 1 : 0;
}

void AreaFilter::add_across(const std::uint8_t* pixels) {
  std::size_t w = 0;
  for (int j = 0; j < out_width_; ++j) {
    float b = 0, g = 0, r = 0;
    const std::uint8_t* p =
        pixels + static_cast<std::size_t>(taps_first_[static_cast<std::size_t>(j)]) * 4;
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
void AreaFilter::add_across_with_alpha(const std::uint8_t* pixels) {
  std::size_t w = 0;
  for (int j = 0; j < out_width_; ++j) {
    float b = 0, g = 0, r = 0, a = 0;
    const std::uint8_t* p =
        pixels + static_cast<std::size_t>(taps_first_[static_cast<std::size_t>(j)]) * 4;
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

void AreaFilter::accumulate(int y, const std::uint8_t* pixels) {
  if (alpha_) {
    add_across_with_alpha(pixels);
  } else {
    add_across(pixels);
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
}

// Output row j is complete once the picture rows it covers have all come:
// top-down, the last of them; bottom-up, the first.
const std::uint8_t* AreaFilter::complete(int y, int& row) {
  if (next_ < 0 || next_ >= out_height_) return nullptr;
  const int last_needed =
      bottom_up_ ? static_cast<int>(std::int64_t{next_} * height_ / out_height_)
                 : static_cast<int>((std::int64_t{next_ + 1} * height_ - 1) / out_height_);
  if (bottom_up_ ? y > last_needed : y < last_needed) return nullptr;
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
  owner_[static_cast<std::size_t>(next_ % ring_)] = -1;
  row = next_;
  next_ += bottom_up_ ? -1 : 1;
  return out_.data();
}

float* AreaFilter::row_sums(int j) {
  const auto slot = static_cast<std::size_t>(j % ring_);
  float* sum = &sums_[slot * row_values()];
  if (owner_[slot] != j) {
    std::fill_n(sum, row_values(), 0.0f);
    owner_[slot] = j;
  }
  return sum;
}

}  // namespace zoetra
