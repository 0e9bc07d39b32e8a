// --salvage: a file cut short by a full disk or a broken download still
// holds good frames; extract and sheet give those and name the fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "anim/reader.h"
#include "anim/writer.h"
#include "tests/support/frame_offsets.h"
#include "view/commands.h"
#include "view_test_support.h"

namespace zoetra::view {
namespace {

using testing::read_file;
using testing::run;
using testing::ScratchDir;

constexpr std::size_t kPictures = 6;  // 7 frames with the closing frame

std::vector<std::uint8_t> sample_animation() {
  std::vector<std::unique_ptr<FrameCanvas>> pictures;
  std::vector<const FrameCanvas*> order;
  for (std::size_t k = 0; k < kPictures; ++k) {
    pictures.push_back(testing::blank_canvas());
    for (std::size_t p = k * 101; p < kStreamLength; p += 613 + k) {
      pictures.back()->pixels[p] = static_cast<HiColor>(0x1234 * (k + 1));
    }
    order.push_back(pictures.back().get());
  }
  return *anim::encode_animation(order, {});
}

using zoetra::testing::frame_offsets;

struct Damage {
  std::string name;
  int cut_in_frame;  // -1: junk after the last frame instead
  std::size_t good;  // frames before the fault
};
// Test names and failure messages show the case, not its bytes.
void PrintTo(const Damage& c, std::ostream* out) {
  *out << c.name;
}

class Salvage : public ::testing::TestWithParam<Damage> {};

TEST_P(Salvage, ExtractAndSheetGiveTheFramesBeforeTheFault) {
  const Damage& d = GetParam();
  ScratchDir dir;
  const auto whole = sample_animation();
  auto damaged = whole;
  if (d.cut_in_frame < 0) {
    damaged.insert(damaged.end(), {9, 9, 9, 9});
  } else {
    damaged.resize(frame_offsets(whole)[static_cast<std::size_t>(d.cut_in_frame)] + 40);
  }
  const anim::ReadStatus read = anim::walk_animation(damaged).status;
  ASSERT_FALSE(read);
  const std::string whole_path = (dir / "whole.fli").string();
  const std::string path = (dir / "cut.fli").string();
  testing::write_file(whole_path, whole);
  testing::write_file(path, damaged);
  const std::string fault_line = "zoetra-view: " + path + ": invalid at byte " +
                                 std::to_string(read.error().offset) + ": " + read.error().reason();

  ASSERT_EQ(run({"extract", whole_path, (dir / "all").string()}).status, kExitOk);
  ASSERT_EQ(run({"sheet", whole_path, (dir / "all.png").string(), "--columns", "2"}).status,
            kExitOk);

  // Without --salvage nothing is written; the message names the way on
  // where frames before the fault are whole.
  const auto refused = run({"extract", path, (dir / "none").string()});
  EXPECT_EQ(refused.status, kExitFailure);
  const std::string way_on =
      d.good == 0 ? ""
                  : "; --salvage uses the " +
                        (d.good == 1 ? std::string("frame") : std::to_string(d.good) + " frames") +
                        " before it";
  EXPECT_EQ(refused.err, fault_line + way_on + "\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "none"));
  // Nor are folders made on the way to it left, while one that stood stays.
  std::filesystem::create_directory(dir / "stood");
  const auto deeper = run({"extract", path, (dir / "stood" / "new" / "newer").string()});
  EXPECT_EQ(deeper.status, kExitFailure);
  EXPECT_TRUE(std::filesystem::is_empty(dir / "stood"));

  const auto extracted = run({"extract", path, (dir / "part").string(), "--salvage"});
  const auto sheet =
      run({"sheet", "--salvage", path, (dir / "part.png").string(), "--columns", "2"});
  if (d.good == 0) {
    for (const auto& result : {extracted, sheet}) {
      EXPECT_EQ(result.status, kExitFailure);
      EXPECT_EQ(result.err, fault_line + "\n");
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "part" / "frame0000.png"));
    EXPECT_FALSE(std::filesystem::exists(dir / "part.png"));
    return;
  }
  const std::string frames = std::to_string(d.good) + " frames";
  EXPECT_EQ(extracted.status, kExitOk) << extracted.err;
  EXPECT_EQ(extracted.err, fault_line + " (writing the " + frames + " before it)\n");
  EXPECT_EQ(extracted.out, "wrote " + frames + " to " + (dir / "part").string() +
                               " (frame0000.png to frame000" + std::to_string(d.good - 1) +
                               ".png)\n");
  for (std::size_t k = 0; k <= kPictures; ++k) {
    const std::string name = "frame000" + std::to_string(k) + ".png";
    SCOPED_TRACE(name);
    if (k < d.good) {
      EXPECT_EQ(read_file(dir / "part" / name), read_file(dir / "all" / name));
    } else {
      EXPECT_FALSE(std::filesystem::exists(dir / "part" / name));
    }
  }

  EXPECT_EQ(sheet.status, kExitOk) << sheet.err;
  EXPECT_EQ(sheet.err, fault_line + " (drawing the " + frames + " before it)\n");
  EXPECT_NE(sheet.out.find(", " + frames + " in 2 columns"), std::string::npos) << sheet.out;
  // The thumbnails are those of the whole file's sheet, row for row.
  const auto part_png = testing::read_png(dir / "part.png");
  const auto all_png = testing::read_png(dir / "all.png");
  ASSERT_TRUE(part_png.ok && all_png.ok);
  EXPECT_EQ(part_png.width, all_png.width);
  ASSERT_LE(part_png.height, all_png.height);
  // Two columns: fewer rows for fewer than seven frames but the seventh.
  EXPECT_EQ(part_png.height < all_png.height, (d.good + 1) / 2 < (kPictures + 2) / 2);
  EXPECT_TRUE(std::equal(part_png.rgb.begin(), part_png.rgb.end(), all_png.rgb.begin()));
}

INSTANTIATE_TEST_SUITE_P(Damages, Salvage,
                         ::testing::Values(Damage{"CutInTheKeyFrame", 0, 0},
                                           Damage{"CutInFrameFour", 4, 4},
                                           Damage{"CutInTheClosingFrame", 6, 6},
                                           Damage{"JunkAfterTheLastFrame", -1, 7}),
                         [](const auto& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace zoetra::view
