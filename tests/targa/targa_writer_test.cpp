/*
 * Encodes tiny pictures and compares the result with the expected Targa bytes: an 18-byte header,
 * then the pixels in the order given.
 */
#include "targa/targa_writer.h"

#include <gtest/gtest.h>

#include <vector>

namespace zoetra::targa {
namespace {

TEST(TargaWriter, HiColorFileLayout) {
  // The first word has bit 15 set and must keep it; words are stored low byte first, so 0xFC00
  // becomes 0x00, 0xFC.
  const std::vector<HiColor> pixels = {0xFC00, 0x001F, 0x7FFF};
  const auto file = encode_targa_hicolor(3, 1, pixels);
  const std::vector<std::uint8_t> expected = {0,    0,    2,    0, 0, 0, 0,    0,    0,    0,
                                              0,    0,    3,    0, 1, 0, 16,   0x20, 0x00, 0xFC,
                                              0x1F, 0x00, 0xFF, 0x7F};
  EXPECT_EQ(file, expected);
}

TEST(TargaWriter, Bgr24FileLayout) {
  const std::vector<std::uint8_t> bgr = {1, 2, 3, 4, 5, 6};
  const auto file = encode_targa_bgr24(1, 2, bgr);
  ASSERT_EQ(file.size(), 18u + 6u);
  EXPECT_EQ(file[2], 2);
  EXPECT_EQ(file[12], 1);
  EXPECT_EQ(file[14], 2);
  EXPECT_EQ(file[16], 24);
  // This descriptor bit marks the first stored row as the top one.
  EXPECT_EQ(file[17], 0x20);
  EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 18, file.end()), bgr);
}

}  // namespace
}  // namespace zoetra::targa
