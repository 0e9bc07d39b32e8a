#include "anim/frame_cursor.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "anim/writer.h"
#include "anim_test_support.h"
#include "tests/support/frame_offsets.h"
#include "tools/family_writer.h"

namespace zoetra::anim {
namespace {

using testing::make_canvas;
using zoetra::testing::frame_offsets;

// Picture k of a test animation: a gradient with a small square whose place
// follows k, so that any frame can be drawn again to compare with.
void draw_picture(std::size_t k, FrameCanvas& canvas) {
  for (int row = 0; row < kCanvasHeight; ++row) {
    for (int column = 0; column < kCanvasWidth; ++column) {
      canvas.at(column, row) = static_cast<HiColor>((row / 16) << 5 | column / 21);
    }
  }
  testing::draw_rect(canvas, static_cast<int>(k * 37 % 620), static_cast<int>(k * 23 % 460), 9, 7,
                     static_cast<HiColor>(0x7C00 | k));
}

// Pictures drawn again after this many, so that long files take little memory.
constexpr std::size_t kDrawn = 50;

// `pictures` pictures and the closing frame back to the first.
std::vector<std::uint8_t> make_animation(std::size_t pictures) {
  std::vector<std::unique_ptr<FrameCanvas>> drawn;
  for (std::size_t k = 0; k < std::min(pictures, kDrawn); ++k) {
    drawn.push_back(make_canvas());
    draw_picture(k, *drawn.back());
  }
  std::vector<const FrameCanvas*> order;
  for (std::size_t k = 0; k < pictures; ++k) order.push_back(drawn[k % kDrawn].get());
  return *encode_animation(order, {.speed = 5});
}

// Frame k of an animation of `pictures` pictures.
bool shows_frame(const FrameImage& picture, std::size_t k, std::size_t pictures) {
  auto expected = make_canvas();
  draw_picture(k % pictures % kDrawn, *expected);
  return testing::differences(picture, *expected) == 0;
}

struct SeekCase {
  std::string name;
  std::size_t pictures;            // frames: these and the closing frame
  std::vector<std::size_t> order;  // frames to seek, in turn
};
// Test names and failure messages show the case, not its bytes.
void PrintTo(const SeekCase& c, std::ostream* out) {
  *out << c.name;
}

class FrameCursorSeek : public ::testing::TestWithParam<SeekCase> {};

TEST_P(FrameCursorSeek, EverySeekShowsThatFrame) {
  const std::size_t pictures = GetParam().pictures;
  const auto file = make_animation(pictures);
  OpenedCursor opened = FrameCursor::open(file);
  ASSERT_TRUE(opened.status);
  ASSERT_NE(opened.cursor, nullptr);
  FrameCursor& cursor = *opened.cursor;
  ASSERT_EQ(cursor.frames(), pictures + 1);

  for (const std::size_t k : GetParam().order) {
    SCOPED_TRACE("frame " + std::to_string(k));
    EXPECT_TRUE(shows_frame(cursor.seek(k), k, pictures));
  }
}

// 101 frames keep a canvas every 16, 10 frames only the first.
constexpr std::size_t kLong = 100;
constexpr std::size_t kShort = 9;

std::vector<std::size_t> all_frames(std::size_t pictures, bool backwards) {
  std::vector<std::size_t> order;
  for (std::size_t k = 0; k <= pictures; ++k) order.push_back(backwards ? pictures - k : k);
  return order;
}

INSTANTIATE_TEST_SUITE_P(
    Orders, FrameCursorSeek,
    ::testing::Values(SeekCase{"ForwardEveryFrame", kLong, all_frames(kLong, false)},
                      SeekCase{"BackwardEveryFrame", kLong, all_frames(kLong, true)},
                      SeekCase{"JumpsAroundKeptCanvases",
                               kLong,
                               {100, 0, 15, 16, 17, 15, 33, 31, 99, 1, 100, 100, 0, 64, 63, 48}},
                      SeekCase{"BackwardOneKeptCanvasOnly", kShort, all_frames(kShort, true)},
                      SeekCase{"JumpsOneKeptCanvasOnly", kShort, {9, 8, 0, 9, 4, 3, 5, 0}}),
    [](const auto& param_info) { return param_info.param.name; });

TEST(FrameCursor, SeeksInALongFile) {
  constexpr std::size_t kVeryLong = 700;
  const auto file = make_animation(kVeryLong);
  OpenedCursor opened = FrameCursor::open(file);
  ASSERT_TRUE(opened.status);
  FrameCursor& cursor = *opened.cursor;
  ASSERT_EQ(cursor.frames(), kVeryLong + 1);
  for (const std::size_t k : {std::size_t{699}, std::size_t{698}, std::size_t{44}, std::size_t{0},
                              std::size_t{700}, std::size_t{350}, std::size_t{351}}) {
    SCOPED_TRACE(k);
    EXPECT_TRUE(shows_frame(cursor.seek(k), k, kVeryLong));
  }
}

// Pictures over 16 MB are never kept: the cursor holds the one on show
// alone, and a seek back decodes again from the first frame, whatever the
// order of seeks.
TEST(FrameCursor, LargePicturesAreDecodedAgainNotKept) {
  namespace flic = zoetra::testing::flic;
  constexpr int kSide = 4097;  // 16.8 million indices
  std::vector<flic::Bytes> frames = {
      flic::frame({flic::colour_256({{0, {{0, 0, 0}, {9, 9, 9}, {90, 90, 90}}}}), flic::black()})};
  for (unsigned k = 1; k < 6; ++k) {
    // LC: line 600 k, a run of 10 k pixels of index k % 3 from column k.
    flic::Bytes data;
    flic::put16(data, 600 * k);
    flic::put16(data, 1);
    data.insert(data.end(),
                {1, static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(256 - 10 * k),
                 static_cast<std::uint8_t>(k % 3)});
    frames.push_back(flic::frame({flic::chunk(12, data)}));
  }
  const auto file = flic::file({.width = kSide, .height = kSide, .frames = 6, .speed = 70}, frames);
  // What the walk shows of each frame, hashed.
  const auto hash = [](const FrameImage& picture) {
    return std::hash<std::string_view>{}(std::string_view(
        reinterpret_cast<const char*>(picture.indices().data()), picture.indices().size()));
  };
  std::vector<std::size_t> walked;
  ASSERT_TRUE(walk_animation(file, [&](const FrameImage& picture, const FrameInfo&) {
                walked.push_back(hash(picture));
                return true;
              }).status);
  ASSERT_EQ(walked.size(), 6u);
  OpenedCursor opened = FrameCursor::open(file);
  ASSERT_TRUE(opened.status);
  FrameCursor& cursor = *opened.cursor;
  for (const std::size_t k :
       {std::size_t{5}, std::size_t{4}, std::size_t{0}, std::size_t{5}, std::size_t{2},
        std::size_t{1}, std::size_t{3}, std::size_t{0}, std::size_t{5}}) {
    SCOPED_TRACE(k);
    EXPECT_EQ(hash(cursor.seek(k)), walked[k]);
  }
}

// A damaged file gives the frames before its first fault, and that fault.
struct DamageCase {
  std::string name;
  // Where the file is cut, from the start of frame `frame` (0 = the file
  // header's end) plus `into` bytes; a negative frame appends junk instead.
  int frame;
  std::size_t into;
  std::size_t frames;  // frames the cursor should cover
};
// Test names and failure messages show the case, not its bytes.
void PrintTo(const DamageCase& c, std::ostream* out) {
  *out << c.name;
}

class FrameCursorDamaged : public ::testing::TestWithParam<DamageCase> {};

TEST_P(FrameCursorDamaged, CoversTheFramesBeforeTheFault) {
  constexpr std::size_t kPictures = 8;
  auto file = make_animation(kPictures);
  std::vector<std::size_t> offsets;
  {
    OpenedCursor whole = FrameCursor::open(file);
    ASSERT_TRUE(whole.status);
    // Frame starts, from the walk, for the cut positions.
    offsets = frame_offsets(file);
    ASSERT_EQ(offsets.size(), kPictures + 1);
  }
  const DamageCase& c = GetParam();
  if (c.frame < 0) {
    file.insert(file.end(), {1, 2, 3});
  } else if (c.into == 0 && c.frame == 0) {
    file.resize(kFileHeaderSize / 2);
  } else {
    file.resize(offsets[static_cast<std::size_t>(c.frame)] + c.into);
  }

  const OpenedCursor opened = FrameCursor::open(file);
  const ReadStatus expected = walk_animation(file).status;
  ASSERT_FALSE(expected);
  EXPECT_EQ(opened.status, expected);
  if (c.frames == 0) {
    EXPECT_EQ(opened.cursor, nullptr);
    return;
  }
  ASSERT_NE(opened.cursor, nullptr);
  FrameCursor& cursor = *opened.cursor;
  EXPECT_EQ(cursor.frames(), c.frames);
  EXPECT_EQ(cursor.frames_in_file(), kPictures + 1);
  EXPECT_FALSE(cursor.closes_loop());
  // Backwards, so that the first seek is to the frame on show straight after
  // opening: the last good frame, whole.
  for (std::size_t k = c.frames; k-- > 0;) {
    SCOPED_TRACE(k);
    EXPECT_TRUE(shows_frame(cursor.seek(k), k, kPictures));
  }
}

INSTANTIATE_TEST_SUITE_P(Cuts, FrameCursorDamaged,
                         ::testing::Values(DamageCase{"InsideTheFileHeader", 0, 0, 0},
                                           DamageCase{"InsideTheKeyFrame", 0, 500, 0},
                                           DamageCase{"InsideFrameFive", 5, 30, 5},
                                           DamageCase{"AtTheStartOfFrameSeven", 7, 0, 7},
                                           DamageCase{"InsideTheClosingFrame", 8, 17, 8},
                                           DamageCase{"JunkAfterTheLastFrame", -1, 0, 9}),
                         [](const auto& param_info) { return param_info.param.name; });

// A fault in a frame's last chunk, after its first chunks have changed the
// picture: the frame before it is shown as it is, not with those changes,
// whatever the order of seeks.
TEST(FrameCursor, FaultInsideAFrameLeavesTheFrameBefore) {
  constexpr std::size_t kPictures = 8;
  auto file = make_animation(kPictures);
  const std::vector<std::size_t> offsets = frame_offsets(file);
  ASSERT_EQ(offsets.size(), kPictures + 1);
  // Frame 5's chunk count one higher: its chunks all decode, then the next
  // frame's header is read as a chunk header.
  const std::size_t frame = 5;
  file[offsets[frame] + FrameHeaderAt::chunk_count] += 1;
  const OpenedCursor opened = FrameCursor::open(file);
  ASSERT_FALSE(opened.status);
  EXPECT_EQ(opened.status.error().frame, frame);
  ASSERT_NE(opened.cursor, nullptr);
  FrameCursor& cursor = *opened.cursor;
  ASSERT_EQ(cursor.frames(), frame);
  // First the frame on show since opening.
  EXPECT_TRUE(shows_frame(cursor.seek(frame - 1), frame - 1, kPictures));
  EXPECT_TRUE(shows_frame(cursor.seek(0), 0, kPictures));
  EXPECT_TRUE(shows_frame(cursor.seek(frame - 1), frame - 1, kPictures));
}

}  // namespace
}  // namespace zoetra::anim
