// Drawing rows onto the canvas: the size --fit gives, the area filter in
// linear light, whole-factor enlargement, composition over the background.
#include "picture/row_painter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "common/canvas.h"
#include "common/pixel.h"

namespace zoetra::picture {
namespace {

using Bytes = std::vector<std::uint8_t>;

DrawOptions fitted(std::optional<Rgb> background = std::nullopt) {
  DrawOptions options;
  options.fit = true;
  options.background = background;
  return options;
}

TEST(FitPlan, ShapeKeptAndWholeFactorsFound) {
  struct Case {
    Size picture;
    FitPlan plan;
  };
  const Case cases[] = {
      {{1920, 1080}, {{640, 360}, 0}},  // letterbox
      {{800, 600}, {{640, 480}, 0}},     {{4000, 3000}, {{640, 480}, 0}},
      {{300, 700}, {{206, 480}, 0}},  // pillarbox: 300 * 480 / 700 = 205.7
      {{320, 240}, {{640, 480}, 2}},     {{160, 120}, {{640, 480}, 4}},
      {{640, 480}, {{640, 480}, 1}},     {{640, 200}, {{640, 200}, 1}},
      {{1, 1}, {{480, 480}, 480}},       {{400, 300}, {{640, 480}, 0}},  // 1.6: the filter
      {{16384, 16384}, {{480, 480}, 0}}, {{320, 100}, {{640, 200}, 2}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fit_plan(c.picture), c.plan) << c.picture.width << " x " << c.picture.height;
  }
}

// Paints a picture given as a function of its pixel position.
template <typename Pixel>
std::unique_ptr<FrameCanvas> paint(int width, int height, const DrawOptions& options, Pixel pixel,
                                   bool bottom_up = false, bool alpha = false) {
  auto canvas = std::make_unique<FrameCanvas>();
  canvas->pixels.fill(0x1234);
  RowPainter painter(options, *canvas);
  PictureShape shape{{width, height}, bottom_up, alpha, true};
  EXPECT_EQ(painter.begin(shape), LoadStatus::ok);
  Bytes row(static_cast<std::size_t>(width) * 4);
  for (int k = 0; k < height; ++k) {
    const int y = bottom_up ? height - 1 - k : k;
    for (int x = 0; x < width; ++x) {
      const std::array<std::uint8_t, 4> p = pixel(x, y);
      std::copy(p.begin(), p.end(), row.begin() + x * 4);
    }
    painter.row(y, row);
  }
  return canvas;
}

TEST(AreaFilter, FineBlackAndWhiteBecomesTheGreyOfHalfTheLight) {
  // 3 x 3 source pixels for each canvas pixel: five of the nine white where
  // the block's first pixel is, four where it is not.
  const auto checker = [](int x, int y) -> std::array<std::uint8_t, 4> {
    const std::uint8_t v = (x + y) % 2 == 0 ? 255 : 0;
    return {v, v, v, 255};
  };
  for (const bool bottom_up : {false, true}) {
    const auto canvas = paint(1920, 1440, fitted(), checker, bottom_up);
    // Light 5/9 of white is stored as 197 of 255, 4/9 as 178: averaged as
    // stored values they would be 142 and 113.
    EXPECT_EQ(from_linear(5.0f / 9), 197);
    EXPECT_EQ(from_linear(4.0f / 9), 178);
    for (int y = 0; y < kCanvasHeight; ++y) {
      for (int x = 0; x < kCanvasWidth; ++x) {
        const std::uint8_t v = (x + y) % 2 == 0 ? 197 : 178;
        ASSERT_EQ(canvas->at(x, y), hicolor_from_bgr(v, v, v)) << x << "," << y;
      }
    }
  }
}

TEST(AreaFilter, PartlyCoveredPixelsCountByTheirShare) {
  // 3 source columns into 2: canvas column 0 takes column 0 and half of
  // column 1, column 1 the other half and column 2. Source: white, black,
  // white, ... repeated, in rows of 960 columns and 720 rows (1.5 : 1).
  const auto stripes = [](int x, int) -> std::array<std::uint8_t, 4> {
    const std::uint8_t v = x % 3 == 1 ? 0 : 255;
    return {v, v, v, 255};
  };
  const auto canvas = paint(960, 720, fitted(), stripes);
  // Each canvas pixel: 2/3 of its light from white.
  const HiColor expected =
      hicolor_from_bgr(from_linear(2.0f / 3), from_linear(2.0f / 3), from_linear(2.0f / 3));
  for (int x = 0; x < kCanvasWidth; ++x) EXPECT_EQ(canvas->at(x, 100), expected) << x;
}

TEST(WholeFactor, PixelsRepeatAndBarsTakeTheBackground) {
  // 320 x 100 doubles to 640 x 200, centred between bars from row 140.
  const auto pixel = [](int x, int y) -> std::array<std::uint8_t, 4> {
    return {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 0x80, 255};
  };
  const Rgb bar{0x20, 0x40, 0x60};
  const auto canvas = paint(320, 100, fitted(bar), pixel);
  for (int y = 0; y < kCanvasHeight; ++y) {
    for (int x = 0; x < kCanvasWidth; x += 7) {
      const bool inside = y >= 140 && y < 340;
      const HiColor expected =
          inside ? hicolor_from_bgr(static_cast<std::uint8_t>(x / 2),
                                    static_cast<std::uint8_t>((y - 140) / 2), 0x80)
                 : hicolor_from_bgr(bar.blue, bar.green, bar.red);
      ASSERT_EQ(canvas->at(x, y), expected) << x << "," << y;
    }
  }
}

TEST(Composition, AlphaOverTheBackgroundRounded) {
  struct Case {
    std::uint8_t value, alpha, under, out;
  };
  // out = (a * v + (255 - a) * under) / 255, rounded to the nearest.
  const Case cases[] = {
      {255, 0, 0, 0},     {255, 255, 0, 255},   {0, 64, 255, 191},  // 191.0
      {255, 64, 0, 64},   {200, 128, 100, 150},                     // 150.2
      {10, 1, 250, 249},                                            // 249.06
      {0, 191, 255, 64},                                            // 64.0
      {255, 127, 0, 127}, {255, 128, 0, 128},
  };
  for (const Case& c : cases) {
    const auto pixel = [&](int, int) -> std::array<std::uint8_t, 4> {
      return {c.value, c.value, c.value, c.alpha};
    };
    DrawOptions options;
    options.background = Rgb{c.under, c.under, c.under};
    const auto canvas = paint(640, 480, options, pixel, false, true);
    EXPECT_EQ(canvas->at(5, 5), hicolor_from_bgr(c.out, c.out, c.out))
        << int{c.value} << " at alpha " << int{c.alpha} << " over " << int{c.under};
    // Without a background the alpha is ignored.
    const auto plain = paint(640, 480, {}, pixel, false, true);
    EXPECT_EQ(plain->at(5, 5), hicolor_from_bgr(c.value, c.value, c.value));
  }
}

TEST(RowPainter, SizesTheOptionsDoNotReadAreRefused) {
  struct Case {
    int width, height;
    bool fit;
    LoadStatus status;
  };
  const Case cases[] = {
      {1024, 1024, false, LoadStatus::ok},         {1025, 10, false, LoadStatus::unknown_type},
      {10, 1025, false, LoadStatus::unknown_type}, {16384, 16384, true, LoadStatus::ok},
      {16385, 1, true, LoadStatus::unknown_type},  {0, 5, true, LoadStatus::unknown_type},
  };
  for (const Case& c : cases) {
    auto canvas = std::make_unique<FrameCanvas>();
    DrawOptions options;
    options.fit = c.fit;
    RowPainter painter(options, *canvas);
    EXPECT_EQ(painter.begin({c.width, c.height, false, false, true}), c.status)
        << c.width << " x " << c.height;
  }
}

}  // namespace
}  // namespace zoetra::picture
