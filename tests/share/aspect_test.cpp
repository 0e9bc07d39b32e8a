// The shape a picture is shown in: the aspects, the sizes they give, and a
// frame drawn at one.
#include "share/aspect.h"

#include <gtest/gtest.h>

#include "tests/support/reference_resize.h"

namespace zoetra::share {
namespace {

// Parsing takes the exact option word: case counts, a trailing space is not trimmed, and a ratio
// outside the set, such as 16:9, gives nullopt, as the empty text does.
TEST(Aspect, NamesAreTheOptionsWords) {
  EXPECT_EQ(parse_aspect("1:1"), Aspect::square);
  EXPECT_EQ(parse_aspect("4:3"), Aspect::four_thirds);
  EXPECT_EQ(parse_aspect("auto"), Aspect::automatic);
  for (const char* wrong : {"", "4/3", "16:9", "Auto", "1:1 "}) {
    EXPECT_EQ(parse_aspect(wrong), std::nullopt) << wrong;
  }
}

// Each row pins the shape of one pixel and the size that follows from it. For 320 x 200 shown at
// 4:3, a pixel is (4 x 200) : (3 x 320) = 5:6, taller than wide, so the height grows to 200 x 6 /
// 5 = 240.
TEST(Aspect, PixelShapeAndSize) {
  struct Case {
    int width, height;
    Aspect aspect;
    int scale;
    // Width over height of one source pixel, in lowest terms: 301 x 7 gives 28/903, which is
    // 4/129.
    Rational pixel;
    // The scale comes before the rounding: 100 wide at scale 2 is 200 x 4 / 3 = 266.67, so 267,
    // not twice 133.
    Size shown;
  };
  constexpr Aspect square = Aspect::square;
  constexpr Aspect four_thirds = Aspect::four_thirds;
  constexpr Aspect automatic = Aspect::automatic;
  const Case cases[] = {
      {320, 200, automatic, 1, {5, 6}, {320, 240}},  // drawn for 4:3 screens
      {640, 400, automatic, 1, {5, 6}, {640, 480}},
      {320, 200, automatic, 3, {5, 6}, {960, 720}},  // scaled, then stretched
      {320, 200, square, 1, {1, 1}, {320, 200}},     // the default keeps pixels square
      {320, 240, automatic, 1, {1, 1}, {320, 240}},  // every other size is square with auto
      {640, 480, automatic, 1, {1, 1}, {640, 480}},
      {320, 400, automatic, 1, {1, 1}, {320, 400}},
      {640, 480, four_thirds, 1, {1, 1}, {640, 480}},  // 4:3 already
      {100, 100, four_thirds, 1, {4, 3}, {133, 100}},  // wide pixels: the width grows
      {100, 100, four_thirds, 2, {4, 3}, {267, 200}},  // rounded to the nearest
      {800, 200, four_thirds, 1, {1, 3}, {800, 600}},
      {301, 7, four_thirds, 1, {4, 129}, {301, 226}},  // 225.75
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " at scale " +
                 std::to_string(c.scale));
    EXPECT_EQ(pixel_aspect(c.width, c.height, c.aspect), c.pixel);
    EXPECT_EQ(shown_size(c.width, c.height, c.aspect, c.scale), c.shown);
  }
}

// The exact size decides, not the ratio: 64 x 40 has the same 8:5 sides as 320 x 200, yet is taken
// for square pixels.
TEST(Aspect, LikelyAspectNamesTheTallPixels) {
  EXPECT_EQ(likely_aspect_text(320, 200), "4:3 likely, pixels 5:6 (a size drawn for 4:3 screens)");
  EXPECT_EQ(likely_aspect_text(640, 400), "4:3 likely, pixels 5:6 (a size drawn for 4:3 screens)");
  EXPECT_EQ(likely_aspect_text(320, 240), "1:1 likely, square pixels");
  EXPECT_EQ(likely_aspect_text(64, 40), "1:1 likely, square pixels");
}

// A frame of each kind drawn at 4:3 is the area resize of its colours.
TEST(FrameStretch, EachKindIsDrawnAtTheShapeInLinearLight) {
  // These sides are 8:5, so 4:3 keeps the 32 columns and needs 32 x 3 / 4 = 24 rows.
  constexpr int kWidth = 32;
  constexpr int kHeight = 20;
  anim::FrameImage indexed(anim::ImageKind::indexed, kWidth, kHeight);
  anim::FrameImage hicolor(anim::ImageKind::hicolor, kWidth, kHeight);
  for (int i = 0; i < 256; ++i) {
    indexed.palette()[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(i),
                                                      static_cast<std::uint8_t>(255 - i),
                                                      static_cast<std::uint8_t>(i * 7)};
  }
  // 37 is odd, so the first 256 pixels use every palette index once; the modulo keeps the hicolor
  // words within 15 bits.
  for (std::size_t i = 0; i < indexed.pixel_count(); ++i) {
    indexed.indices()[i] = static_cast<std::uint8_t>(i * 37 % 256);
    hicolor.words()[i] = static_cast<HiColor>(i * 1237 % 0x8000);
  }
  // One stretch draws both pictures, so nothing kept from the indexed one may show in the hicolor
  // one.
  FrameStretch stretch(kWidth, kHeight, kWidth, 24);
  for (const anim::FrameImage* picture : {&indexed, &hicolor}) {
    testing::RgbPicture rgb{kWidth, kHeight, std::vector<std::uint8_t>(kWidth * kHeight * 3)};
    // The reference starts from the picture's own RGB rows, so only the resize is compared, not
    // the colour conversion.
    for (int y = 0; y < kHeight; ++y) picture->rgb_row(y, &rgb.rgb[std::size_t(y) * kWidth * 3]);
    const auto exact = testing::area_resize(rgb, kWidth, 24);
    anim::FrameImage out;
    stretch.draw(*picture, out);
    ASSERT_EQ(out.kind(), anim::ImageKind::rgb);
    ASSERT_EQ(out.width(), kWidth);
    ASSERT_EQ(out.height(), 24);
    for (std::size_t i = 0; i < exact.values.size(); ++i) {
      ASSERT_TRUE(testing::allowed(exact.values[i], out.rgb()[i]))
          << "component " << i << ": " << int(out.rgb()[i]) << " for " << exact.values[i];
    }
    // And read back as any frame is.
    std::vector<std::uint8_t> row(kWidth * 3);
    out.rgb_row(23, row.data());
    EXPECT_TRUE(std::equal(row.begin(), row.end(), out.rgb().begin() + 23 * kWidth * 3));
    // Three bytes a pixel, blue last: the bottom right pixel's blue is the buffer's final byte.
    const Rgb corner = out.at(kWidth - 1, 23);
    EXPECT_EQ(corner.blue, out.rgb()[out.rgb().size() - 1]);
  }
}

}  // namespace
}  // namespace zoetra::share
