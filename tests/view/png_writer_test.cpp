/*
 * Checks the PNG writer by encoding small pictures into memory and reading them back through
 * libpng, then comparing pixels. A writer is given a sink that receives the encoded bytes, and is
 * driven in a fixed order: begin or begin_indexed, one write_row per row from the top, then end.
 * Misuse and sink failures are checked through the message in the returned Status.
 */
#include "view/png_writer.h"

#include <gtest/gtest.h>

#include "view_test_support.h"

namespace zoetra::view {
namespace {

TEST(Expand5, RepeatsTheTopBits) {
  // Five bits become eight as v << 3 | v >> 2: 16 gives 128 + 4 = 132, and 31 gives 248 + 7 = 255,
  // so full intensity stays full.
  EXPECT_EQ(expand5(0), 0);
  EXPECT_EQ(expand5(1), 8);
  EXPECT_EQ(expand5(16), 132);
  EXPECT_EQ(expand5(31), 255);
  for (unsigned v = 0; v < 32; ++v) EXPECT_EQ(expand5(v) >> 3, v);  // nothing is lost
}

// Encodes a whole picture into memory, row by row, as the commands do.
Status encode(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgb,
              std::vector<std::uint8_t>& out) {
  // The sink appends, so out must start empty for the result to be one PNG.
  PngWriter writer([&out](std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
    return Status{};
  });
  Status status = writer.begin(width, height);
  const std::size_t row_bytes = std::size_t{width} * 3;
  // The first failure stops the loop before the next subspan, so a refused begin means rgb is
  // never sliced.
  for (std::uint32_t y = 0; status && y < height; ++y) {
    status = writer.write_row(rgb.subspan(y * row_bytes, row_bytes));
  }
  return status ? writer.end() : status;
}

// Success maps to "ok", so error() is read only on failure and an unexpected success shows up as a
// plain text mismatch.
std::string message_of(const Status& status) {
  return status ? "ok" : status.error().message;
}

TEST(PngWriter, RoundTripsThroughLibpng) {
  const std::vector<std::uint8_t> rgb = {1, 2, 3, 4, 5, 6, 250, 251, 252,
                                         0, 0, 0, 9, 9, 9, 7,   7,   7};
  std::vector<std::uint8_t> bytes;
  const Status encoded = encode(3, 2, rgb, bytes);
  ASSERT_TRUE(encoded) << message_of(encoded);
  const auto png = testing::read_png(bytes);
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.width, 3u);
  EXPECT_EQ(png.height, 2u);
  EXPECT_EQ(png.rgb, rgb);
}

TEST(PngWriter, IndexedPicturesRoundTripThroughLibpng) {
  const std::vector<std::uint8_t> palette = {10, 20, 30, 255, 0, 128, 0, 0, 0};
  const std::vector<std::uint8_t> indices = {0, 1, 2, 2, 1, 0};
  std::vector<std::uint8_t> bytes;
  PngWriter writer([&bytes](std::span<const std::uint8_t> b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return Status{};
  });
  ASSERT_TRUE(writer.begin_indexed(3, 2, palette));
  ASSERT_TRUE(writer.write_row(std::span(indices).first(3)));
  ASSERT_TRUE(writer.write_row(std::span(indices).last(3)));
  ASSERT_TRUE(writer.end());
  ASSERT_GT(bytes.size(), 25u);
  // Offset 25 is 8 signature bytes, 4 of chunk length, 4 of chunk type, 4 each of width and
  // height, and 1 of bit depth.
  EXPECT_EQ(bytes[25], 3);  // the header's colour type: a palette
  const auto png = testing::read_png(bytes);
  ASSERT_TRUE(png.ok);
  std::vector<std::uint8_t> rgb;
  // The reader returns RGB, so each index is looked up by hand: index 1 copies palette bytes 3 to
  // 5, which are 255, 0, 128.
  for (const std::uint8_t i : indices) {
    rgb.insert(rgb.end(), palette.begin() + 3 * i, palette.begin() + 3 * i + 3);
  }
  EXPECT_EQ(png.rgb, rgb);

  PngWriter odd([](std::span<const std::uint8_t>) { return Status{}; });
  EXPECT_EQ(message_of(odd.begin_indexed(1, 1, std::vector<std::uint8_t>(4))),
            "palette of the wrong size");
  PngWriter wide_rows([](std::span<const std::uint8_t>) { return Status{}; });
  ASSERT_TRUE(wide_rows.begin_indexed(2, 1, palette));
  // Six bytes would suit two RGB pixels, but an indexed row takes one byte per pixel, here two.
  EXPECT_EQ(message_of(wide_rows.write_row(std::vector<std::uint8_t>(6))),
            "row of the wrong length");
}

TEST(PngWriter, FailuresAreResultsNotCrashes) {
  const auto keep = [](std::span<const std::uint8_t>) { return Status{}; };
  std::vector<std::uint8_t> bytes;
  // The empty span is enough because begin fails before any row is read.
  EXPECT_EQ(message_of(encode(0, 1, {}, bytes)), "empty picture");

  // libpng itself refuses this width; its error comes back as a message.
  PngWriter huge(keep);
  const Status too_wide = huge.begin(0x7FFFFFFFu, 1);
  ASSERT_FALSE(too_wide);
  EXPECT_FALSE(too_wide.error().message.empty());

  PngWriter broken([](std::span<const std::uint8_t>) { return Status{Error{"disk full"}}; });
  EXPECT_EQ(message_of(broken.begin(1, 1)), "cannot store the PNG data");
  // The row has the right length for one pixel, so the message shows that the earlier sink failure
  // persists.
  EXPECT_EQ(message_of(broken.write_row(std::vector<std::uint8_t>(3))),
            "cannot store the PNG data");

  PngWriter short_rows(keep);
  ASSERT_TRUE(short_rows.begin(2, 2));
  // Two RGB pixels need six bytes.
  EXPECT_EQ(message_of(short_rows.write_row(std::vector<std::uint8_t>(5))),
            "row of the wrong length");

  PngWriter unfinished(keep);
  ASSERT_TRUE(unfinished.begin(1, 2));
  ASSERT_TRUE(unfinished.write_row(std::vector<std::uint8_t>(3)));
  EXPECT_EQ(message_of(unfinished.end()), "picture ended before its last row");

  PngWriter overfull(keep);
  ASSERT_TRUE(overfull.begin(1, 1));
  ASSERT_TRUE(overfull.write_row(std::vector<std::uint8_t>(3)));
  EXPECT_EQ(message_of(overfull.write_row(std::vector<std::uint8_t>(3))),
            "more rows than the picture holds");
}

}  // namespace
}  // namespace zoetra::view
