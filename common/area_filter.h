// The one way the project resizes a picture: an area filter in linear
// light. Each output pixel is the average of the picture pixels it covers,
// partly covered ones by their share, taken on light intensities rather
// than on the stored (sRGB) values, so that a fine black and white pattern
// becomes the grey of its average light. It shrinks and enlarges alike (an
// enlargement by a whole factor repeats pixels exactly). Rows are added as
// they arrive, top-down or bottom-up, and each output row is handed on once
// complete; only a few output rows are kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zoetra {

// sRGB component to linear light (0..1), and back, rounded to the nearest
// stored value.
float to_linear(std::uint8_t value);
std::uint8_t from_linear(float light);

// Pixels are 4 bytes: the first three components are filtered alike
// (blue, green, red or red, green, blue: each keeps its place); the fourth
// is ignored and comes out as 0xFF, or with `alpha` is averaged too and
// weights each colour by it.
class AreaFilter {
 public:
  AreaFilter(int width, int height, int out_width, int out_height, bool bottom_up = false,
             bool alpha = false);

  int out_width() const { return out_width_; }
  int out_height() const { return out_height_; }
  // Ready for the rows of another picture of the same size.
  void reset();

  // Adds picture row `y` (width pixels); `emit(j, pixels)` then receives
  // each output row j (out_width pixels) whose picture rows have all come,
  // in the order the rows come.
  template <typename Emit>
  void add(int y, const std::uint8_t* pixels, Emit&& emit) {
    accumulate(y, pixels);
    int row = 0;
    while (const std::uint8_t* done = complete(y, row)) emit(row, done);
  }

 private:
  std::size_t row_values() const { return static_cast<std::size_t>(out_width_) * channels_; }
  void accumulate(int y, const std::uint8_t* pixels);
  void add_across(const std::uint8_t* pixels);
  void add_across_with_alpha(const std::uint8_t* pixels);
  // The next output row, once picture row `y` completes it, with its index
  // in `row`; null when it waits for more rows.
  const std::uint8_t* complete(int y, int& row);
  float* row_sums(int j);

  int width_, height_, out_width_, out_height_;
  bool bottom_up_;
  bool alpha_;
  std::size_t channels_;
  std::vector<int> taps_first_, taps_count_;
  std::vector<float> weights_;
  int ring_ = 0;
  std::vector<float> sums_;  // ring_ rows of out_width_ x channels_ components
  std::vector<int> owner_;   // the output row each ring slot holds, -1: none
  std::vector<float> across_;
  std::vector<std::uint8_t> out_;
  int next_ = 0;  // the next output row to complete
};

}  // namespace zoetra
