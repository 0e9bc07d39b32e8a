// Real Targa files written by other programs (see data/targa/README.md).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tga_fixture.h"

namespace zoetra::targa {
namespace {

using testing::kSentinel;
using testing::sentinel_canvas;

const std::string kDir = std::string(ZOETRA_TEST_DATA_DIR) + "/targa/";

// A bundled sample, which must be there.
std::vector<std::uint8_t> read_sample(const std::string& path) {
  EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
  return zoetra::testing::read_file(path);
}

// A binary PPM picture: width, height and its red-green-blue triples.
struct Ppm {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

Ppm read_ppm(const std::string& path) {
  const auto bytes = read_sample(path);
  std::size_t pos = 0;
  auto token = [&] {
    while (pos < bytes.size() && std::isspace(bytes[pos])) ++pos;
    std::string t;
    while (pos < bytes.size() && !std::isspace(bytes[pos])) t += static_cast<char>(bytes[pos++]);
    return t;
  };
  Ppm ppm;
  EXPECT_EQ(token(), "P6") << path;
  ppm.width = std::stoi(token());
  ppm.height = std::stoi(token());
  EXPECT_EQ(token(), "255") << path;
  ++pos;  // the single white space before the samples
  ppm.rgb.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos), bytes.end());
  EXPECT_EQ(ppm.rgb.size(), static_cast<std::size_t>(ppm.width * ppm.height * 3)) << path;
  return ppm;
}

std::unique_ptr<FrameCanvas> load(const std::string& name, LoadStatus expected = LoadStatus::ok) {
  auto canvas = sentinel_canvas();
  const auto file = read_sample(kDir + "tga/" + name);
  EXPECT_EQ(decode_targa(file, false, *canvas).status(), expected) << name;
  return canvas;
}

// The reference centred on a sentinel canvas, each component cut to 5 bits.
FrameCanvas expected_canvas(const Ppm& ppm) {
  FrameCanvas canvas;
  canvas.pixels.fill(kSentinel);
  const int left = (kCanvasWidth - ppm.width) / 2;
  const int top = (kCanvasHeight - ppm.height) / 2;
  for (int y = 0; y < ppm.height; ++y) {
    for (int x = 0; x < ppm.width; ++x) {
      const std::uint8_t* p = &ppm.rgb[static_cast<std::size_t>((y * ppm.width + x) * 3)];
      canvas.at(left + x, top + y) = hicolor_from_bgr(p[2], p[1], p[0]);
    }
  }
  return canvas;
}

TEST(TargaSamples, ShowWhatTheirReferenceShows) {
  struct Sample {
    const char* reference;
    std::vector<const char*> files;
  };
  const Sample samples[] = {
      {"1x1_l", {"1x1_l_bl_raw", "1x1_l_bl_rle", "1x1_l_tl_raw", "1x1_l_tl_rle"}},
      {"200x32_l", {"200x32_l_bl_raw", "200x32_l_bl_rle", "200x32_l_tl_raw", "200x32_l_tl_rle"}},
      {"200x32_p",
       {"200x32_p_bl_raw", "200x32_p_bl_raw_origin", "200x32_p_bl_rle", "200x32_p_tl_raw",
        "200x32_p_tl_rle"}},
      {"200x32_rgb",
       {"200x32_rgb_bl_raw", "200x32_rgb_bl_rle", "200x32_rgb_tl_raw", "200x32_rgb_tl_rle"}},
      {"200x32_rgba",
       {"200x32_rgba_bl_raw", "200x32_rgba_bl_rle", "200x32_rgba_tl_raw", "200x32_rgba_tl_rle"}},
  };
  for (const Sample& s : samples) {
    const FrameCanvas expected =
        expected_canvas(read_ppm(kDir + "reference/" + s.reference + ".ppm"));
    for (const char* name : s.files) {
      const auto canvas = load(std::string(name) + ".tga");
      EXPECT_TRUE(*canvas == expected) << name;
    }
  }
}

TEST(TargaSamples, RefusedFiles) {
  const std::pair<const char*, LoadStatus> refused[] = {
      {"200x32_la_bl_raw.tga", LoadStatus::unknown_type},
      {"200x32_la_bl_rle.tga", LoadStatus::unknown_type},
      {"200x32_la_tl_raw.tga", LoadStatus::unknown_type},
      {"200x32_la_tl_rle.tga", LoadStatus::unknown_type},
      {"la.tga", LoadStatus::unknown_type},
      {"p_8.tga", LoadStatus::cannot_read},
      {"cross_scan_line_truncated.tga", LoadStatus::cannot_read},
  };
  for (const auto& [name, status] : refused) {
    const auto canvas = load(name, status);
    EXPECT_EQ(canvas->at(319, 239), kSentinel) << name;
  }
}

// 2 x 2 grey, bottom-up: a raw packet of three pixels (black, white, white)
// crosses the first row end, a one-pixel packet (black) ends the picture.
TEST(TargaSamples, PacketAcrossRowEnds) {
  const auto canvas = load("cross_scan_line.tga");
  EXPECT_EQ(canvas->at(319, 240), 0x0000);
  EXPECT_EQ(canvas->at(320, 240), 0x7FFF);
  EXPECT_EQ(canvas->at(319, 239), 0x7FFF);
  EXPECT_EQ(canvas->at(320, 239), 0x0000);
  EXPECT_EQ(canvas->at(321, 240), kSentinel);
  EXPECT_EQ(canvas->at(319, 241), kSentinel);
}

// Its two words are 0x541F and 0x83EA; bit 15 survives.
TEST(TargaSamples, SixteenBitWordsCopiedUnchanged) {
  const auto canvas = load("rgba16.tga");
  EXPECT_EQ(canvas->at(319, 239), 0x541F);
  EXPECT_EQ(canvas->at(320, 239), 0x83EA);
  EXPECT_EQ(canvas->at(321, 239), kSentinel);
}

// 128 x 128, bottom-up, through a 16-bit map whose entries 0, 64, 128, 192
// and 255 are black, red, green, blue and white. Every row is the same
// pattern of 8-pixel stripes.
TEST(TargaSamples, SixteenBitColourMapWithImageId) {
  const auto canvas = load("p_16.tga");
  const HiColor stripes[] = {0x7C00, 0x03E0, 0x001F, 0x0000, 0x7C00, 0x03E0, 0x001F, 0x7FFF};
  for (const int y : {176, 240, 303}) {
    for (int x = 0; x < 128; ++x) {
      EXPECT_EQ(canvas->at(256 + x, y), stripes[(x / 8) % 8]) << x << ", " << y;
    }
  }
  EXPECT_EQ(canvas->at(255, 176), kSentinel);
  EXPECT_EQ(canvas->at(384, 303), kSentinel);
  EXPECT_EQ(canvas->at(256, 304), kSentinel);
}

// The same file with its six-byte ID taken out draws the same picture.
TEST(TargaSamples, ImageIdIsSkipped) {
  auto file = read_sample(kDir + "tga/tga_id_field.tga");
  ASSERT_EQ(file[0], 6);
  const auto with_id = load("tga_id_field.tga");
  file[0] = 0;
  file.erase(file.begin() + 18, file.begin() + 24);
  auto without_id = sentinel_canvas();
  ASSERT_EQ(decode_targa(file, false, *without_id).status(), LoadStatus::ok);
  EXPECT_TRUE(*with_id == *without_id);
  EXPECT_NE(with_id->at(270, 190), kSentinel);
}

// The three files hold the same pixel data and differ only in the row and
// column order bits, so each shows the others' picture mirrored.
TEST(TargaSamples, RightToLeftRowsShowMirrored) {
  const auto plain = load("rgb32rle.tga");  // bottom-up, left to right
  const auto bottom_right = load("rgb32rle_bottom_right.tga");
  const auto top_right = load("rgb32rle_top_right.tga");
  constexpr int kSide = 199;
  const int left = (kCanvasWidth - kSide) / 2;
  const int top = (kCanvasHeight - kSide) / 2;
  int wrong = 0;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const HiColor p = plain->at(left + x, top + y);
      const HiColor mirrored = bottom_right->at(left + kSide - 1 - x, top + y);
      const HiColor turned = top_right->at(left + kSide - 1 - x, top + kSide - 1 - y);
      if (p != mirrored || p != turned) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
  // The picture is not symmetric, so the mirroring shows.
  EXPECT_FALSE(*plain == *bottom_right);
  EXPECT_FALSE(*plain == *top_right);
  // Picture pixel (90, 90) as each file shows it.
  EXPECT_EQ(plain->at(left + 90, top + 90), 0x7C00);
  EXPECT_EQ(top_right->at(left + 90, top + 90), 0x0000);
  EXPECT_EQ(bottom_right->at(left + 90, top + 90), 0x03E0);
  EXPECT_EQ(plain->at(left - 1, top), kSentinel);
  EXPECT_NE(plain->at(left, top), kSentinel);
}

}  // namespace
}  // namespace zoetra::targa
