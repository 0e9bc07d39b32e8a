// A raw picture drawn as its rows arrive, a few at a time, draws what
// decoding the file whole draws; any other file is left to the whole decode.
// A run-length picture draws what the same picture stored raw draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/canvas.h"
#include "targa/targa.h"
#include "targa/targa_writer.h"
#include "tests/support/scratch_dir.h"
#include "tools/targa_file.h"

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
    const LoadStatus status = decode_targa(file, dither, *whole).status();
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
        decode_targa(file, false, *canvas).status() != LoadStatus::ok) {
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
    for (const std::uint8_t descriptor :
         std::initializer_list<std::uint8_t>{0x20, 0x00, 0x10, 0x30}) {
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

std::vector<std::uint8_t> file_of(std::uint8_t type, std::uint8_t depth, int width, int height,
                                  std::uint8_t descriptor, const std::vector<std::uint8_t>& map,
                                  std::vector<std::uint8_t> data) {
  zoetra::testing::TargaFile t;
  t.image_type = type;
  t.depth = depth;
  t.width = static_cast<std::uint16_t>(width);
  t.height = static_cast<std::uint16_t>(height);
  t.descriptor = descriptor;
  if (!map.empty()) {
    t.colour_map_type = 1;
    t.colour_map_length = static_cast<std::uint16_t>(map.size() / 3);
    t.entry_bits = 24;
    t.colour_map = map;
  }
  t.pixels = std::move(data);
  return t.bytes();
}

// Hands out a file a piece at a time, each time in a new buffer and the
// one before overwritten, as a reader that reuses its buffer would.
class PiecesOf final : public MoreBytes {
 public:
  PiecesOf(const std::vector<std::uint8_t>& file, std::size_t piece) : file_(file), piece_(piece) {}

  std::span<const std::uint8_t> head() {
    at_ = std::min(piece_, file_.size());
    buffer_.assign(file_.begin(), file_.begin() + static_cast<std::ptrdiff_t>(at_));
    return buffer_;
  }

  std::span<const std::uint8_t> more(std::span<const std::uint8_t> unread) override {
    std::vector<std::uint8_t> next(unread.begin(), unread.end());
    const std::size_t n = std::min(piece_, file_.size() - at_);
    next.insert(next.end(), file_.begin() + static_cast<std::ptrdiff_t>(at_),
                file_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
    at_ += n;
    std::fill(buffer_.begin(), buffer_.end(), std::uint8_t{0xA5});
    buffer_ = std::move(next);
    return buffer_;
  }

 private:
  const std::vector<std::uint8_t>& file_;
  std::size_t piece_;
  std::size_t at_ = 0;
  std::vector<std::uint8_t> buffer_;
};

// Read in pieces, a run-length file gives the status and, when it loads, the
// canvas of the whole file; a picture that must be walked first (top-down and
// taller than the canvas) is left to the whole decode.
void expect_pieces_decode_as_the_whole(const std::vector<std::uint8_t>& file, int height,
                                       std::uint8_t descriptor) {
  const bool walked_first = (descriptor & 0x20) != 0 && height > kCanvasHeight;
  for (const std::size_t piece : {std::size_t{1024}, std::size_t{4096 + 7}, std::size_t{65536}}) {
    for (const bool dither : {false, true}) {
      auto whole = patterned();
      const LoadStatus status = decode_targa(file, dither, *whole, Checks::as_drawn).status();
      PiecesOf pieces(file, piece);
      auto read = patterned();
      const std::optional<Outcome> streamed =
          decode_run_length_read(pieces.head(), dither, *read, pieces);
      if (walked_first || !streamed) {
        // Otherwise only a file cut within its header or colour map.
        EXPECT_TRUE(walked_first || failed(status)) << "piece " << piece;
        EXPECT_FALSE(streamed.has_value());
        EXPECT_TRUE(*read == *patterned());
        continue;
      }
      EXPECT_EQ(streamed->status(), status) << "piece " << piece << ", dither " << dither;
      if (status == LoadStatus::ok) {
        EXPECT_TRUE(*read == *whole) << "piece " << piece << ", dither " << dither;
      }
    }
  }
}

TEST(RunLength, DrawsWhatTheRawPictureDraws) {
  std::mt19937 random(5);
  std::vector<std::uint8_t> map;
  for (int k = 0; k < 3 * 256; ++k) map.push_back(static_cast<std::uint8_t>(k * 29));
  const struct {
    const char* name;
    std::uint8_t raw_type;
    std::uint8_t depth;
    bool mapped;
  } kinds[] = {{"24-bit", 2, 24, false},
               {"32-bit", 2, 32, false},
               {"16-bit", 2, 16, false},
               {"mapped", 1, 8, true},
               {"grey", 3, 8, false}};
  const int sizes[][2] = {{640, 480}, {640, 100}, {640, 700}, {1000, 700}, {37, 11}, {1, 5}};
  for (const auto& kind : kinds) {
    const std::size_t bytes = kind.depth / 8;
    for (const auto& size : sizes) {
      // Stretches of equal pixels from 1 to 200 long, crossing row ends.
      std::vector<std::uint8_t> pixels;
      const std::size_t count =
          static_cast<std::size_t>(size[0]) * static_cast<std::size_t>(size[1]);
      while (pixels.size() < count * bytes) {
        const std::size_t length = random() % 4 == 0 ? 1 + random() % 200 : 1 + random() % 4;
        std::vector<std::uint8_t> pixel(bytes);
        for (auto& b : pixel) b = static_cast<std::uint8_t>(random());
        for (std::size_t k = 0; k < length; ++k)
          pixels.insert(pixels.end(), pixel.begin(), pixel.end());
      }
      pixels.resize(count * bytes);
      const std::vector<std::uint8_t> no_map;
      for (const std::uint8_t descriptor :
           std::initializer_list<std::uint8_t>{0x20, 0x00, 0x10, 0x30}) {
        SCOPED_TRACE(::testing::Message() << kind.name << " " << size[0] << " x " << size[1]
                                          << ", descriptor " << int{descriptor});
        const auto raw = file_of(kind.raw_type, kind.depth, size[0], size[1], descriptor,
                                 kind.mapped ? map : no_map, pixels);
        const auto rle = file_of(static_cast<std::uint8_t>(kind.raw_type + 8), kind.depth, size[0],
                                 size[1], descriptor, kind.mapped ? map : no_map,
                                 zoetra::testing::run_length_code(pixels, bytes));
        for (const bool dither : {false, true}) {
          auto from_raw = patterned();
          auto from_rle = patterned();
          auto in_one_pass = patterned();
          ASSERT_EQ(decode_targa(raw, dither, *from_raw).status(), LoadStatus::ok);
          ASSERT_EQ(decode_targa(rle, dither, *from_rle).status(), LoadStatus::ok);
          ASSERT_EQ(decode_targa(rle, dither, *in_one_pass, Checks::as_drawn).status(),
                    LoadStatus::ok);
          EXPECT_TRUE(*from_rle == *from_raw) << "dither " << dither;
          EXPECT_TRUE(*in_one_pass == *from_raw) << "dither " << dither;
        }
        expect_pieces_decode_as_the_whole(rle, size[1], descriptor);
        // Cut anywhere, it is refused alike whether checked first or as drawn.
        for (const std::size_t keep : {rle.size() - 1, rle.size() / 2, rle.size() / 3 + 1,
                                       std::size_t{19}, std::size_t{18}}) {
          std::vector<std::uint8_t> cut(rle.begin(),
                                        rle.begin() + static_cast<std::ptrdiff_t>(keep));
          for (const bool dither : {false, true}) {
            auto canvas = patterned();
            const LoadStatus first = decode_targa(cut, dither, *canvas).status();
            EXPECT_TRUE(*canvas == *patterned()) << "a refused file leaves the canvas as it was";
            EXPECT_EQ(decode_targa(cut, dither, *canvas, Checks::as_drawn).status(), first)
                << keep << " bytes, dither " << dither;
          }
          expect_pieces_decode_as_the_whole(cut, size[1], descriptor);
        }
      }
    }
  }
}

}  // namespace
}  // namespace zoetra::targa
