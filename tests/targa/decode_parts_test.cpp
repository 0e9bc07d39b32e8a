// Decoding a picture in parts, in any order, draws what decoding it whole
// draws, and every part reports the same status.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/canvas.h"
#include "targa/targa.h"
#include "targa/targa_writer.h"
#include "tests/support/scratch_dir.h"

namespace zoetra::targa {
namespace {

namespace fs = std::filesystem;

using zoetra::testing::read_file;

// What the canvas held before: not black, so that undrawn pixels show.
std::unique_ptr<FrameCanvas> patterned() {
  auto canvas = std::make_unique<FrameCanvas>();
  for (std::size_t i = 0; i < kStreamLength; ++i) canvas->pixels[i] = static_cast<HiColor>(i * 37);
  return canvas;
}

void expect_parts_draw_the_whole(const std::vector<std::uint8_t>& file) {
  for (const bool dither : {false, true}) {
    auto whole = patterned();
    const LoadStatus status = decode_targa(file, dither, *whole);
    for (const int parts : {2, 3}) {
      SCOPED_TRACE(::testing::Message() << "dither " << dither << ", " << parts << " parts");
      auto pieces = patterned();
      for (int part = parts - 1; part >= 0; --part) {
        EXPECT_EQ(decode_targa_part(file, dither, *pieces, part, parts), status);
      }
      EXPECT_TRUE(*pieces == *whole);
    }
  }
}

TEST(DecodeInParts, SampleFiles) {
  const fs::path folder = fs::path(ZOETRA_TEST_DATA_DIR) / "targa" / "tga";
  int files = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".tga") continue;
    SCOPED_TRACE(entry.path().filename().string());
    expect_parts_draw_the_whole(read_file(entry.path()));
    ++files;
  }
  EXPECT_GT(files, 20);
}

TEST(DecodeInParts, LargerThanTheCanvasAndStoredBottomUp) {
  const int width = 1000;
  const int height = 700;
  std::vector<std::uint8_t> bgr(static_cast<std::size_t>(width) * height * 3);
  for (std::size_t i = 0; i < bgr.size(); ++i) bgr[i] = static_cast<std::uint8_t>(i * 13 / 7);
  auto file = encode_targa_bgr24(width, height, bgr);
  expect_parts_draw_the_whole(file);
  file[17] = 0;  // bottom-up
  expect_parts_draw_the_whole(file);
  file[17] = 0x10;  // bottom-up, right to left
  expect_parts_draw_the_whole(file);
  EXPECT_TRUE(decodes_in_parts(file, false));
  EXPECT_FALSE(decodes_in_parts(file, true));  // the error passes from row to row
}

}  // namespace
}  // namespace zoetra::targa
