// Frames extracted as Targa, all but the closing one, convert back with
// zoetra into the very file they came from.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "targa/targa_writer.h"
#include "view/commands.h"
#include "view_test_support.h"

namespace zoetra::view {
namespace {

int shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A gradient with a bright square moving over it, in 24 bits, so that the
// first conversion has colour to reduce (and, with /dither, to spread).
std::vector<std::uint8_t> picture(int step) {
  std::vector<std::uint8_t> bgr(std::size_t{kCanvasWidth} * kCanvasHeight * 3);
  for (int y = 0; y < kCanvasHeight; ++y) {
    for (int x = 0; x < kCanvasWidth; ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * kCanvasWidth + x) * 3;
      const bool square = x >= 60 + step * 90 && x < 160 + step * 90 && y >= 150 && y < 250;
      bgr[i] = static_cast<std::uint8_t>(square ? 250 : x * 255 / 639);
      bgr[i + 1] = static_cast<std::uint8_t>(square ? 240 : y * 255 / 479);
      bgr[i + 2] = static_cast<std::uint8_t>(square ? 30 : (x + y + step * 7) % 256);
    }
  }
  return targa::encode_targa_bgr24(kCanvasWidth, kCanvasHeight, bgr);
}

TEST(RoundTrip, ExtractedTargaFramesConvertBackByteForByte) {
  testing::ScratchDir dir;
  std::filesystem::create_directory(dir / "pics");
  for (int i = 0; i < 5; ++i) {
    testing::write_file(dir / "pics" / ("pic" + std::to_string(i) + ".tga"), picture(i));
  }
  const std::string zoetra = ZOETRA_BIN;
  const std::string view = ZOETRA_VIEW_BIN;
  const std::string in_dir = "cd '" + dir.path().string() + "' && ";
  const std::string quiet = " >log.txt 2>&1";

  for (const std::string switches : {"/speed=7", "/pp /dither /speed=200"}) {
    SCOPED_TRACE(switches);
    std::filesystem::remove_all(dir / "x");
    ASSERT_EQ(shell(in_dir + zoetra + " 'pics/pic*' first " + switches + quiet), 0);
    const auto first = testing::read_file(dir / "FIRST.FLI");
    ASSERT_GT(first.size(), 128u);
    ASSERT_EQ(shell(in_dir + view + " check FIRST.FLI" + quiet), 0);

    ASSERT_EQ(shell(in_dir + view + " extract FIRST.FLI x --format tga" + quiet), 0);
    // Five pictures give five delta frames, eight when they ping-pong back.
    const std::size_t last = std::string(switches).find("/pp") != std::string::npos ? 8 : 5;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "x"),
                            std::filesystem::directory_iterator()),
              static_cast<std::ptrdiff_t>(last + 1));
    ASSERT_TRUE(
        std::filesystem::remove(dir / "x" / frame_file_name(last, last + 1, PictureFormat::tga)));

    const std::string speed = switches.substr(switches.find("/speed="));
    ASSERT_EQ(shell(in_dir + zoetra + " 'x/frame*' second " + speed + quiet), 0);
    EXPECT_EQ(testing::read_file(dir / "SECOND.FLI"), first);
  }
}

}  // namespace
}  // namespace zoetra::view
