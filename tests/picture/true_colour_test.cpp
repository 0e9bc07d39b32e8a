// Pictures into frames of 8-bit components for the 8-bit members: taken as
// stored, or scaled into a canvas of any size and screen shape, against
// sizes worked out by hand and pixels from an independent scaler.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "picture/picture.h"
#include "picture/row_painter.h"
#include "tests/support/png_file.h"
#include "tests/support/reference_decoders.h"
#include "tests/support/scratch_dir.h"
#include "tools/targa_file.h"

namespace zoetra::picture {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// An FLI's canvas and the screen it fills.
constexpr Size kFli{320, 200};
constexpr Size kFliScreen{4, 3};

TEST(FitPlan, ShapeKeptOnTheScreenOfEachCanvas) {
  struct Case {
    Size picture;
    Size canvas;
    Size screen;
    FitPlan plan;
  };
  const Case cases[] = {
      // Square pixels, a canvas of the FLC's choosing.
      {{640, 480}, {320, 240}, {}, {{320, 240}, 0}},
      {{160, 120}, {320, 240}, {}, {{320, 240}, 2}},
      {{1920, 1080}, {320, 240}, {}, {{320, 180}, 0}},
      {{300, 700}, {333, 111}, {}, {{48, 111}, 0}},  // 300 * 111 / 700 = 47.6
      {{7, 3}, {7, 3}, {}, {{7, 3}, 1}},
      {{1, 1}, {4000, 3000}, {}, {{3000, 3000}, 3000}},
      // 320 x 200 on a 4:3 screen: its pixels are 1.2 times as tall as wide.
      {{640, 480}, kFli, kFliScreen, {{320, 200}, 0}},  // fills it
      {{320, 240}, kFli, kFliScreen, {{320, 200}, 0}},
      {{1920, 1080}, kFli, kFliScreen, {{320, 150}, 0}},  // 200 * (4 / 3) / (16 / 9)
      {{1000, 1000}, kFli, kFliScreen, {{240, 200}, 0}},  // 320 * (3 / 4)
      {{320, 200}, kFli, kFliScreen, {{320, 167}, 0}},    // a picture of 1.6: 166.7 rows
      {{4, 3}, kFli, kFliScreen, {{320, 200}, 0}},        // no whole factor on such a screen
      // The same canvas on a screen of its own shape.
      {{320, 200}, kFli, {320, 200}, {{320, 200}, 1}},
      {{1000, 1000}, kFli, {}, {{200, 200}, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fit_plan(c.picture, c.canvas, c.screen), c.plan)
        << c.picture.width << " x " << c.picture.height << " into " << c.canvas.width << " x "
        << c.canvas.height;
  }
}

// A top-down 32-bit Targa picture of the pixels `pixel(x, y)` gives.
template <typename Pixel>
Bytes targa_of(int width, int height, Pixel pixel, bool bottom_up = false) {
  testing::TargaFile file;
  file.width = static_cast<std::uint16_t>(width);
  file.height = static_cast<std::uint16_t>(height);
  file.depth = 32;
  file.descriptor = static_cast<std::uint8_t>((bottom_up ? 0 : testing::kTopDown) | 8);
  for (int k = 0; k < height; ++k) {
    const int y = bottom_up ? height - 1 - k : k;
    for (int x = 0; x < width; ++x) {
      const Rgba p = pixel(x, y);
      file.pixels.insert(file.pixels.end(), {p.blue, p.green, p.red, p.alpha});
    }
  }
  return file.bytes();
}

Rgba pattern(int x, int y) {
  return {static_cast<std::uint8_t>(x * 13), static_cast<std::uint8_t>(y * 7),
          static_cast<std::uint8_t>(x ^ y), static_cast<std::uint8_t>((x + y) * 40)};
}

TEST(TrueColour, PicturesAsStoredKeepEveryPixel) {
  for (const bool bottom_up : {false, true}) {
    for (const bool keep_alpha : {false, true}) {
      const Bytes file = targa_of(7, 5, pattern, bottom_up);
      TrueColourFrame frame;
      TrueColourOptions options{.canvas = {7, 5}, .keep_alpha = keep_alpha};
      ASSERT_EQ(draw_true_colour(file, nullptr, options, frame), Drawn{});
      ASSERT_EQ(frame.width, 7);
      ASSERT_EQ(frame.height, 5);
      for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 7; ++x) {
          Rgba expected = pattern(x, y);
          if (!keep_alpha) expected.alpha = 255;
          ASSERT_EQ(frame.pixels[static_cast<std::size_t>(y * 7 + x)], expected)
              << x << "," << y << (bottom_up ? " bottom-up" : "");
        }
      }
    }
  }
  // A PNG of the same kind, with no alpha: opaque even when alpha is kept.
  const Bytes rgb = {1, 2, 3, 4, 5, 6};
  const Bytes png = testing::png_file(2, 1, PNG_FORMAT_RGB, rgb);
  TrueColourFrame frame;
  ASSERT_EQ(draw_true_colour(png, nullptr, {.canvas = {2, 1}, .keep_alpha = true}, frame), Drawn{});
  EXPECT_EQ(frame.pixels, (std::vector<Rgba>{{1, 2, 3, 255}, {4, 5, 6, 255}}));
}

TEST(TrueColour, AnotherSizeIsRefusedWithBothSizes) {
  const Bytes file = targa_of(320, 200, pattern);
  TrueColourFrame frame;
  const TrueColourOptions options{.canvas = {640, 480}};
  EXPECT_EQ(draw_true_colour(file, nullptr, options, frame).status, LoadStatus::unknown_type);
  EXPECT_EQ(true_colour_size_note(file, "FRAME2.TGA", options),
            "(FRAME2.TGA is 320 x 200, and the frames 640 x 480: pictures of another size are "
            "read with --fit)");
  EXPECT_EQ(true_colour_size_note(file, "FRAME2.TGA", {.canvas = {320, 200}}), std::nullopt);
  EXPECT_EQ(true_colour_size_note(file, "FRAME2.TGA", {.canvas = {640, 480}, .fit = true}),
            std::nullopt);
  testing::TargaFile huge;
  huge.width = 20000;
  huge.height = 10;
  EXPECT_EQ(true_colour_size_note(huge.bytes(), "BIG.TGA", {.canvas = {640, 480}, .fit = true}),
            "(BIG.TGA is 20000 x 10: pictures over 16384 x 16384 are not read)");
}

TEST(TrueColour, FitRepeatsWholeFactorsAndFillsTheBars) {
  // 3 x 2 doubled into 6 x 6: a row of bars above, one below.
  const Bytes file = targa_of(3, 2, pattern);
  TrueColourFrame frame;
  const Rgb bar{9, 8, 7};
  ASSERT_EQ(
      draw_true_colour(file, nullptr, {.canvas = {6, 6}, .fit = true, .background = bar}, frame),
      Drawn{});
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 6; ++x) {
      const bool inside = y >= 1 && y < 5;
      // Composed over the bar colour, as alpha is with a background.
      Rgba expected{bar.red, bar.green, bar.blue, 255};
      if (inside) {
        const Rgba p = pattern(x / 2, (y - 1) / 2);
        const auto over = [&](unsigned v, unsigned under) {
          return static_cast<std::uint8_t>((p.alpha * v + (255u - p.alpha) * under + 127) / 255);
        };
        expected = {over(p.red, bar.red), over(p.green, bar.green), over(p.blue, bar.blue), 255};
      }
      ASSERT_EQ(frame.pixels[static_cast<std::size_t>(y * 6 + x)], expected) << x << "," << y;
    }
  }
}

TEST(TrueColour, KeptAlphaIsAveragedAndWeightsTheColours) {
  // Opaque red beside clear green, into one pixel: red, half covered.
  const Bytes file = targa_of(2, 1, [](int x, int) {
    return x == 0 ? Rgba{255, 0, 0, 255} : Rgba{0, 255, 0, 0};
  });
  TrueColourFrame frame;
  ASSERT_EQ(
      draw_true_colour(file, nullptr, {.canvas = {1, 1}, .fit = true, .keep_alpha = true}, frame),
      Drawn{});
  EXPECT_EQ(frame.pixels[0], (Rgba{255, 0, 0, 128}));
  // Without kept alpha the colours are averaged in light, and opaque.
  ASSERT_EQ(draw_true_colour(file, nullptr, {.canvas = {1, 1}, .fit = true}, frame), Drawn{});
  const std::uint8_t half = from_linear(0.5f);
  EXPECT_EQ(frame.pixels[0], (Rgba{half, half, 0, 255}));
}

std::string script(const std::string& name) {
  return std::string(ZOETRA_TEST_DATA_DIR) + "/scripts/" + name;
}

TEST(TrueColour, FitAgreesWithAnIndependentAreaAverage) {
  if (!testing::have_pillow()) GTEST_SKIP() << "needs Pillow";
  testing::ScratchDir dir;
  const struct {
    int width, height;
    Size canvas;
    Size screen;
    const char* shape;
  } cases[] = {
      {640, 480, kFli, kFliScreen, "the 4:3 screen filled"},
      {1920, 1080, kFli, kFliScreen, "letterbox on the 4:3 screen"},
      {500, 900, kFli, kFliScreen, "pillarbox on the 4:3 screen"},
      {1000, 700, {320, 240}, {}, "an FLC of its own size"},
      {97, 61, {333, 111}, {}, "odd sizes, enlarged"},
      {80, 50, kFli, {320, 200}, "four times, square pixels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    const fs::path source =
        dir / (std::to_string(c.width) + "x" + std::to_string(c.height) + ".png");
    ASSERT_TRUE(testing::output_of(
        testing::python() + " " + testing::quoted(script("fit_reference.py")) + " make " +
        testing::quoted(source) + " " + std::to_string(c.width) + " " + std::to_string(c.height)));
    const Bytes file = testing::read_file(source);
    TrueColourFrame frame;
    ASSERT_EQ(draw_true_colour(file, nullptr,
                               {.canvas = c.canvas,
                                .screen = c.screen,
                                .fit = true,
                                .background = Rgb{0x10, 0x20, 0x30}},
                               frame),
              Drawn{});
    Bytes rgb;
    for (const Rgba p : frame.pixels) rgb.insert(rgb.end(), {p.red, p.green, p.blue});
    const fs::path raw = dir / "frame.rgb";
    ASSERT_TRUE(testing::write_file(raw, rgb));
    const auto said = testing::output_of(
        testing::python() + " " + testing::quoted(script("fit_reference.py")) + " compare8 " +
        testing::quoted(source) + " " + testing::quoted(raw) + " " +
        std::to_string(c.canvas.width) + " " + std::to_string(c.canvas.height) + " " +
        std::to_string(c.screen.width) + " " + std::to_string(c.screen.height) + " 102030");
    ASSERT_TRUE(said);
    std::istringstream words(*said);
    std::string label;
    long pixels = 0, within_one = 0, worst = -1, bars_wrong = -1;
    words >> label >> pixels >> label >> within_one >> label >> worst >> label >> bars_wrong;
    const Size drawn = fit_plan({c.width, c.height}, c.canvas, c.screen).drawn;
    EXPECT_EQ(pixels, long{drawn.width} * drawn.height) << *said;
    EXPECT_EQ(bars_wrong, 0) << *said;
    // Float sums land on the other side of a value now and then; never further.
    EXPECT_LE(worst, 1) << *said;
    EXPECT_GE(within_one, pixels) << *said;
  }
}

}  // namespace
}  // namespace zoetra::picture
