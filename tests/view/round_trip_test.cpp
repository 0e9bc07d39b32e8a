// Frames extracted as Targa, all but the closing one, convert back with
// zoetra into the very file they came from.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "targa/targa_writer.h"
#include "tests/support/program.h"
#include "tools/scene.h"
#include "view/commands.h"
#include "view/extract.h"
#include "view_test_support.h"

namespace zoetra::view {
namespace {

// The moving ball in 24 bits, so that the first conversion has colour to
// reduce (and, with /dither, to spread).
std::vector<std::uint8_t> picture(int step) {
  const auto& look = scene::kBench;
  return targa::encode_targa_bgr24(look.picture.width, look.picture.height,
                                   scene::draw(look, step, 5));
}

TEST(RoundTrip, ExtractedTargaFramesConvertBackByteForByte) {
  testing::ScratchDir dir;
  std::filesystem::create_directory(dir / "pics");
  for (int i = 0; i < 5; ++i) {
    testing::write_file(dir / "pics" / ("pic" + std::to_string(i) + ".tga"), picture(i));
  }
  const auto run = [&](const char* program, std::vector<std::string> args) {
    const zoetra::testing::Outcome o = zoetra::testing::run_program(
        {.path = program, .args = std::move(args), .folder = dir.path()});
    EXPECT_TRUE(o.exited && o.status == 0) << o.describe();
    return o.exited && o.status == 0;
  };

  for (const std::vector<std::string>& switches :
       {std::vector<std::string>{"/speed=7"}, {"/pp", "/dither", "/speed=200"}}) {
    SCOPED_TRACE(::testing::PrintToString(switches));
    std::filesystem::remove_all(dir / "x");
    std::vector<std::string> args = {"pics/pic*", "first"};
    args.insert(args.end(), switches.begin(), switches.end());
    ASSERT_TRUE(run(ZOETRA_BIN, args));
    const auto first = testing::read_file(dir / "FIRST.FLI");
    ASSERT_GT(first.size(), 128u);
    ASSERT_TRUE(run(ZOETRA_VIEW_BIN, {"check", "FIRST.FLI"}));

    ASSERT_TRUE(run(ZOETRA_VIEW_BIN, {"extract", "FIRST.FLI", "x", "--format", "tga"}));
    // Five pictures give five delta frames, eight when they ping-pong back.
    const bool ping_pong = std::ranges::find(switches, "/pp") != switches.end();
    const std::size_t last = ping_pong ? 8 : 5;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "x"),
                            std::filesystem::directory_iterator()),
              static_cast<std::ptrdiff_t>(last + 1));
    ASSERT_TRUE(
        std::filesystem::remove(dir / "x" / frame_file_name(last, last + 1, PictureFormat::tga)));

    ASSERT_TRUE(run(ZOETRA_BIN, {"x/frame*", "second", switches.back()}));
    EXPECT_EQ(testing::read_file(dir / "SECOND.FLI"), first);
  }
}

}  // namespace
}  // namespace zoetra::view
