// A raw picture drawn as its rows arrive, a few at a time, draws what
// decoding the file whole draws; any other file is left to the whole decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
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

// Draws `file` through RawRows, `rows_at_once` rows a call; false when it is
// not a raw picture it takes.
bool draw_in_pieces(const std::vector<std::uint8_t>& file, bool dither, int rows_at_once,
                    FrameCanvas& canvas) {
  std::optional<RawRows> raw = RawRows::start(file, dither);
  if (!raw) return false;
  std::size_t at = raw->data_offset();
  while (at < file.size() && raw->rows_drawn() < raw->rows()) {
    const std::size_t bytes =
        std::min(file.size() - at, static_cast<std::size_t>(rows_at_once) * raw->row_bytes());
    raw->draw(std::span(file).subspan(at, bytes), canvas);
    at += bytes;
  }
  return true;
}

// True when the file was drawn in pieces at all.
bool expect_pieces_draw_the_whole(const std::vector<std::uint8_t>& file) {
  bool drawn = false;
  for (const bool dither : {false, true}) {
    auto whole = patterned();
    const LoadStatus status = decode_targa(file, dither, *whole);
    for (const int rows_at_once : {1, 3, 7, 1024}) {
      SCOPED_TRACE(::testing::Message() << "dither " << dither << ", rows " << rows_at_once);
      auto pieces = patterned();
      if (!draw_in_pieces(file, dither, rows_at_once, *pieces)) continue;
      drawn = true;
      if (status == LoadStatus::ok) {
        EXPECT_TRUE(*pieces == *whole);
      }
    }
  }
  return drawn;
}

TEST(DrawRawRows, SampleFiles) {
  const fs::path folder = fs::path(ZOETRA_TEST_DATA_DIR) / "targa" / "tga";
  int raw = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".tga") continue;
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    const auto file = read_file(entry.path());
    const bool drawn = expect_pieces_draw_the_whole(file);
    // Run-length files and files the decoder refuses are never drawn in pieces.
    auto canvas = patterned();
    if (name.find("rle") != std::string::npos ||
        decode_targa(file, false, *canvas) != LoadStatus::ok) {
      EXPECT_FALSE(drawn);
    }
    raw += drawn ? 1 : 0;
  }
  EXPECT_GT(raw, 10);
}

TEST(DrawRawRows, LargerThanTheCanvasEveryOrderAndKind) {
  const int width = 1000;
  const int height = 700;
  std::vector<std::uint8_t> bgr(static_cast<std::size_t>(width) * height * 3);
  for (std::size_t i = 0; i < bgr.size(); ++i) bgr[i] = static_cast<std::uint8_t>(i * 13 / 7);
  std::vector<HiColor> words(static_cast<std::size_t>(width) * height);
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<HiColor>(i * 2654435761u);
  for (auto file :
       {encode_targa_bgr24(width, height, bgr), encode_targa_hicolor(width, height, words)}) {
    for (const std::uint8_t descriptor : {0x20, 0x00, 0x10, 0x30}) {
      SCOPED_TRACE(::testing::Message()
                   << "depth " << int{file[16]} << ", descriptor " << int{descriptor});
      file[17] = descriptor;
      EXPECT_TRUE(expect_pieces_draw_the_whole(file));
    }
  }
}

// A head that ends before the colour map does cannot start drawing; the
// file is then decoded whole.
TEST(DrawRawRows, HeadWithoutItsColourMap) {
  std::vector<std::uint8_t> file = {0, 1, 1, 0, 0, 0, 1, 24, 0, 0, 0, 0, 2, 0, 1, 0, 8, 0x20};
  file.insert(file.end(), 256 * 3, 0x40);
  file.insert(file.end(), {1, 2});
  EXPECT_TRUE(RawRows::start(file, false).has_value());
  file.resize(18 + 100);
  EXPECT_FALSE(RawRows::start(file, false).has_value());
}

}  // namespace
}  // namespace zoetra::targa
