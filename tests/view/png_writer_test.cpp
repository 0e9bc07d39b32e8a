#include "view/png_writer.h"

#include <gtest/gtest.h>

#include "view_test_support.h"

namespace zoetra::view {
namespace {

TEST(Expand5, RepeatsTheTopBits) {
  EXPECT_EQ(expand5(0), 0);
  EXPECT_EQ(expand5(1), 8);
  EXPECT_EQ(expand5(16), 132);
  EXPECT_EQ(expand5(31), 255);
  for (unsigned v = 0; v < 32; ++v) EXPECT_EQ(expand5(v) >> 3, v);  // nothing is lost
}

TEST(PngWriter, RoundTripsThroughLibpng) {
  const std::vector<std::uint8_t> rgb = {1, 2, 3, 4, 5, 6, 250, 251, 252,
                                         0, 0, 0, 9, 9, 9, 7,   7,   7};
  std::vector<std::uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(encode_png_rgb(3, 2, rgb, bytes, &error)) << error;
  const auto png = testing::read_png(bytes);
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.width, 3u);
  EXPECT_EQ(png.height, 2u);
  EXPECT_EQ(png.rgb, rgb);
}

TEST(PngWriter, FailuresAreResultsNotCrashes) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  EXPECT_FALSE(encode_png_rgb(2, 2, std::vector<std::uint8_t>(11), bytes, &error));
  EXPECT_FALSE(encode_png_rgb(0, 1, {}, bytes, &error));
  EXPECT_EQ(error, "empty picture");

  // libpng itself refuses this width; its error comes back as a message.
  PngWriter huge([](std::span<const std::uint8_t>) { return true; });
  EXPECT_FALSE(huge.begin(0x7FFFFFFFu, 1));
  EXPECT_FALSE(huge.error().empty());

  PngWriter broken([](std::span<const std::uint8_t>) { return false; });
  EXPECT_FALSE(broken.begin(1, 1));
  EXPECT_EQ(broken.error(), "cannot store the PNG data");
  EXPECT_FALSE(broken.write_row(std::vector<std::uint8_t>(3)));

  PngWriter short_rows([](std::span<const std::uint8_t>) { return true; });
  ASSERT_TRUE(short_rows.begin(2, 2));
  EXPECT_FALSE(short_rows.write_row(std::vector<std::uint8_t>(5)));
  EXPECT_EQ(short_rows.error(), "row of the wrong length");

  PngWriter unfinished([](std::span<const std::uint8_t>) { return true; });
  ASSERT_TRUE(unfinished.begin(1, 2));
  ASSERT_TRUE(unfinished.write_row(std::vector<std::uint8_t>(3)));
  EXPECT_FALSE(unfinished.end());
}

}  // namespace
}  // namespace zoetra::view
