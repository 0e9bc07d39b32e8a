// The contact sheet: layout and its limits, thumbnails, digit labels.
#include "view/sheet.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "anim/writer.h"
#include "tests/support/reference_decoders.h"
#include "view/commands.h"
#include "view_test_support.h"

namespace zoetra::view {
namespace {

using RGB = std::array<std::uint8_t, 3>;
// Tests compare both colours byte for byte through count_colour, so a change to either drawing
// colour has to be made here too. The background fills the margins, the gaps and a cell left
// without a frame.
constexpr RGB kBackground = {40, 40, 40};
constexpr RGB kLabel = {235, 235, 235};

// Each expected side is the two margins (8 together), then the cells, then a gap of 4 between
// neighbours: two thumbnails of 160 give 8 + 320 + 4 = 332.
TEST(SheetLayout, SizesFollowScaleColumnsAndLabels) {
  struct Case {
    std::size_t frames;
    int scale;
    int columns;
    int want_columns, want_width, want_height;
  };
  // Cells are the thumbnail plus a label strip (9 font dots high, dots of 2
  // pixels on thumbnails 120 or more wide), 4 pixels apart and from the edge.
  const Case cases[] = {
      {3, 4, 2, 2, 8 + 2 * 160 + 4, 8 + 2 * 138 + 4},
      {3, 4, 0, 2, 8 + 2 * 160 + 4, 8 + 2 * 138 + 4},  // square enough
      {3, 4, 50, 3, 8 + 3 * 160 + 2 * 4, 8 + 138},     // cut to the frame count
      {1, 1, 0, 1, 8 + 640, 8 + 480 + 18},
      {10, 7, 5, 5, 8 + 5 * 92 + 4 * 4, 8 + 2 * (69 + 9) + 4},  // ceil(640/7), ceil(480/7)
      // 4 x 3 thumbnails under five-digit labels 19 pixels wide.
      {65'536, 160, 0, 214, 8 + 214 * 19 + 213 * 4, 8 + 307 * 12 + 306 * 4},
  };
  // Zero columns leaves the choice to plan_sheet. In the last case 214 columns need 307 rows,
  // since 306 rows hold 65,484 frames, and the sheet comes to 4926 x 4916 pixels, nearly square.
  for (const Case& c : cases) {
    const auto layout = plan_sheet(c.frames, c.scale, c.columns);
    ASSERT_TRUE(layout) << c.frames << " " << layout.error().message;
    EXPECT_EQ(layout->columns, c.want_columns) << c.frames;
    EXPECT_EQ(layout->width, c.want_width) << c.frames;
    EXPECT_EQ(layout->height, c.want_height) << c.frames;
  }
}

TEST(SheetLayout, OversizedSheetsAreRefusedWithAWayOut) {
  const auto why = [](std::size_t frames, int scale, int columns) {
    const auto layout = plan_sheet(frames, scale, columns);
    return layout ? std::string("fits") : layout.error().message;
  };
  // No choice of columns can save this one: 65,536 cells of 160 x 138 cover about 1,447 million
  // pixels, while a sheet of 16,384 on a side has 268 million.
  const std::string square = why(65'536, 4, 0);
  EXPECT_NE(square.find("is too large (at most 16384 on a side); try --scale "), std::string::npos)
      << square;
  // The suggestion does fit.
  const int suggested = std::stoi(square.substr(square.find("--scale ") + 8));
  EXPECT_TRUE(plan_sheet(65'536, suggested, 0));
  // The scale divides the frame's sides, so one less means larger thumbnails. That this fails
  // shows the suggestion to be the smallest scale that fits, not just one that does.
  EXPECT_FALSE(plan_sheet(65'536, suggested - 1, 0));

  // Thirty full-size columns are 8 + 30 * 640 + 29 * 4 = 19,324 pixels wide but just four rows
  // high, so a larger scale or fewer columns would both do.
  EXPECT_NE(why(100, 1, 30).find("or fewer columns"), std::string::npos) << why(100, 1, 30);
  // The scale is already at its upper limit of 160 here, which leaves the columns as the one thing
  // to change.
  EXPECT_TRUE(why(65'536, 160, 5000).ends_with("try fewer columns")) << why(65'536, 160, 5000);
  // One column cannot be made fewer, and even at scale 160, with cells 12 pixels high, it would be
  // over a million pixels tall, so the message offers neither option.
  EXPECT_TRUE(why(65'536, 1, 1).ends_with("too many frames for one sheet")) << why(65'536, 1, 1);
  EXPECT_EQ(why(3, 0, 0), "the scale must be 1 to 160");
  EXPECT_EQ(why(3, 161, 0), "the scale must be 1 to 160");
}

// Counts the exact matches in the rectangle from (x0, y0), its right and bottom ends excluded. A
// count equal to w * h therefore proves that the whole rectangle has that one colour.
std::size_t count_colour(const testing::Png& png, RGB colour, int x0, int y0, int w, int h) {
  std::size_t n = 0;
  for (int y = y0; y < y0 + h; ++y) {
    for (int x = x0; x < x0 + w; ++x) {
      n += png.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)) == colour;
    }
  }
  return n;
}

// A canvas of one colour averages to that same colour in a thumbnail, so its pixels can be
// compared exactly. The words hold five bits a channel with red on top: 0x7C00 is full red, 0x03E0
// full green.
std::unique_ptr<FrameCanvas> filled(HiColor colour) {
  auto canvas = testing::blank_canvas();
  canvas->pixels.fill(colour);
  return canvas;
}

TEST(SheetCommand, DrawsNumberedThumbnailsInOrder) {
  testing::ScratchDir dir;
  const auto red = filled(0x7C00);
  const auto green = filled(0x03E0);
  testing::write_file(dir / "a.fli", *anim::encode_animation({red.get(), green.get()}, {}));
  const auto result =
      testing::run({"sheet", (dir / "a.fli").string(), (dir / "s.png").string(), "--columns", "2"});
  ASSERT_EQ(result.status, kExitOk) << result.err;
  // No --scale is given, and the size shows thumbnails of a quarter: 2 * 160 + 3 * 4 = 332 wide, 2
  // * (120 + 18) + 3 * 4 = 288 high. Two pictures make three frames because the encoder adds the
  // closing one.
  EXPECT_EQ(result.out,
            "wrote " + (dir / "s.png").string() + ": 332 x 288 pixels, 3 frames in 2 columns\n");

  const auto png = testing::read_png(dir / "s.png");
  ASSERT_TRUE(png.ok);
  ASSERT_EQ(png.width, 332u);
  ASSERT_EQ(png.height, 288u);
  // Frames red, green, then the closing frame red again; the fourth cell is empty.
  EXPECT_EQ(count_colour(png, {255, 0, 0}, 4, 4, 160, 120), 160u * 120u);
  // The second column starts at 4 + 160 + 4 = 168, and the second row below at 4 + 138 + 4 = 146.
  EXPECT_EQ(count_colour(png, {0, 255, 0}, 168, 4, 160, 120), 160u * 120u);
  EXPECT_EQ(count_colour(png, {255, 0, 0}, 4, 146, 160, 120), 160u * 120u);
  // The height of 138 takes in the label strip, so the empty cell must not carry a number either.
  EXPECT_EQ(count_colour(png, kBackground, 168, 146, 160, 138), 160u * 138u);
  EXPECT_EQ(count_colour(png, kBackground, 0, 0, 332, 4), 332u * 4u);
  // Labels 0, 1 and 2 under the thumbnails: 12, 8 and 11 font dots of 2 x 2.
  EXPECT_EQ(count_colour(png, kLabel, 4, 124, 160, 18), 12u * 4u);
  EXPECT_EQ(count_colour(png, kLabel, 168, 124, 160, 18), 8u * 4u);
  EXPECT_EQ(count_colour(png, kLabel, 4, 266, 160, 18), 11u * 4u);
}

TEST(SheetRenderer, ThumbnailsAverageEachBox) {
  auto canvas = testing::blank_canvas();
  canvas->at(0, 0) = 31 << 10;  // one red dot in the first 2 x 2 box
  canvas->at(2, 0) = 31 << 10;  // a whole red box beside it
  canvas->at(3, 0) = 31 << 10;
  canvas->at(2, 1) = 31 << 10;
  canvas->at(3, 1) = 31 << 10;
  // The last dot of the canvas checks the far corner, where an error in the box bounds would drop
  // or misplace it.
  canvas->at(639, 479) = 0x7FFF;
  for (int scale : {1, 2}) {
    const auto layout = plan_sheet(1, scale, 1);
    ASSERT_TRUE(layout);
    std::vector<std::uint8_t> bytes;
    // The sink gathers the encoded bytes in memory and reports success each time, so the file can
    // be read back without a folder.
    share::PngWriter png([&bytes](std::span<const std::uint8_t> b) {
      bytes.insert(bytes.end(), b.begin(), b.end());
      return share::Status{};
    });
    SheetRenderer sheet(*layout, png);
    ASSERT_TRUE(sheet.begin());
    ASSERT_TRUE(sheet.add_frame(testing::picture_of(*canvas)));
    ASSERT_TRUE(sheet.end());
    const auto picture = testing::read_png(bytes);
    ASSERT_TRUE(picture.ok);
    const std::uint32_t m = kSheetMargin;
    if (scale == 1) {
      EXPECT_EQ(picture.at(m, m), (RGB{255, 0, 0}));
      EXPECT_EQ(picture.at(m + 1, m), (RGB{0, 0, 0}));
      EXPECT_EQ(picture.at(m + 639, m + 479), (RGB{255, 255, 255}));
    } else {
      // One red dot in four gives 63.75, so 64. The mean is taken on 8-bit values: rounding 31 / 4
      // to 8 first and widening that would give about 66.
      EXPECT_EQ(picture.at(m, m), (RGB{64, 0, 0}));  // 255 / 4, rounded
      EXPECT_EQ(picture.at(m + 1, m), (RGB{255, 0, 0}));
      EXPECT_EQ(picture.at(m + 319, m + 239), (RGB{64, 64, 64}));
    }
  }
}

// At scale 1 each thumbnail is its frame: a sheet of many bands, deflated on
// threads, read back by Pillow holds every frame's pixels exactly.
TEST(SheetCommand, ASheetOfManyBandsReadsBackExactlyElsewhere) {
  if (!zoetra::testing::have_pillow()) GTEST_SKIP() << "Pillow missing";
  testing::ScratchDir dir;
  std::vector<std::unique_ptr<FrameCanvas>> canvases;
  // These pointers borrow from canvases, which has to outlive the encoding and the comparison at
  // the end. Growing that vector moves the unique_ptrs, not the canvases they own.
  std::vector<const FrameCanvas*> pictures;
  for (int k = 0; k < 5; ++k) {
    canvases.push_back(testing::blank_canvas());
    for (int y = 0; y < kCanvasHeight; ++y) {
      for (int x = 0; x < kCanvasWidth; ++x) {
        // The factor k + 1 makes the frames differ from one another, the product term keeps rows
        // from being plain shifts of each other, and the mask holds the value to 15 bits.
        canvases.back()->at(x, y) =
            static_cast<HiColor>((x * (k + 1) + y * 37 + (x * y >> 6)) & 0x7FFF);
      }
    }
    pictures.push_back(canvases.back().get());
  }
  testing::write_file(dir / "a.fli", *anim::encode_animation(pictures, {}));
  const auto result = testing::run({"sheet", (dir / "a.fli").string(), (dir / "s.png").string(),
                                    "--scale", "1", "--columns", "3"});
  ASSERT_EQ(result.status, kExitOk) << result.err;
  const auto pillow = zoetra::testing::pillow_frames(dir / "s.png", dir.path());
  ASSERT_TRUE(pillow && pillow->rgb.size() == 1);
  const auto png = testing::read_png(dir / "s.png");
  ASSERT_TRUE(png.ok);
  ASSERT_EQ(png.width, 8u + 3 * 640 + 2 * 4);
  // This covers the whole sheet, with the margins and labels that the loop below does not look at.
  EXPECT_TRUE(pillow->rgb[0] == png.rgb);
  // Frames 0 to 4, then the closing frame, frame 0's picture again.
  for (std::size_t frame = 0; frame < 6; ++frame) {
    const FrameCanvas& canvas = *pictures[frame % 5];
    // Frame 4, for example, sits in column 1 of row 1: left is 4 + 644 = 648 and top is 4 + 502 =
    // 506, the 18 being the label strip.
    const std::size_t left = kSheetMargin + (frame % 3) * (640 + kSheetGap);
    const std::size_t top = kSheetMargin + (frame / 3) * (480 + 18 + kSheetGap);
    std::size_t wrong = 0;
    for (int y = 0; y < kCanvasHeight; ++y) {
      for (int x = 0; x < kCanvasWidth; ++x) {
        const HiColor c = canvas.at(x, y);
        const std::size_t at = ((top + static_cast<std::size_t>(y)) * std::size_t{png.width} +
                                left + static_cast<std::size_t>(x)) *
                               3;
        const std::uint8_t* p = &pillow->rgb[0][at];
        // A pixel counts once however many of its channels differ, and one total per frame stands
        // in for 307,200 separate expectations.
        wrong += p[0] != expand5(red_of(c)) || p[1] != expand5(green_of(c)) ||
                 p[2] != expand5(blue_of(c));
      }
    }
    EXPECT_EQ(wrong, 0u) << "frame " << frame;
  }
}

// The drawing's walk is the file's check: a fault it meets near the end
// still leaves an earlier sheet as it was, and nothing else beside it.
TEST(SheetCommand, AFaultNearTheEndKeepsTheEarlierSheet) {
  testing::ScratchDir dir;
  const auto red = filled(0x7C00);
  const auto green = filled(0x03E0);
  // Four pictures and the closing frame make five frames, so the cut at the very end leaves four
  // whole ones for the message to count.
  auto bytes = *anim::encode_animation({red.get(), green.get(), red.get(), green.get()}, {});
  bytes.resize(bytes.size() - 3);  // the closing frame cut short
  testing::write_file(dir / "a.fli", bytes);
  const std::vector<std::uint8_t> earlier = {'o', 'l', 'd'};
  testing::write_file(dir / "s.png", earlier);
  const auto result = testing::run({"sheet", (dir / "a.fli").string(), (dir / "s.png").string()});
  EXPECT_EQ(result.status, kExitFailure);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("; --salvage uses the 4 frames before it"), std::string::npos)
      << result.err;
  EXPECT_EQ(testing::read_file(dir / "s.png"), earlier);
  // The exact set of names shows that no partly written sheet stays behind under another name.
  EXPECT_EQ(zoetra::testing::names_in(dir.path()), (std::set<std::string>{"a.fli", "s.png"}));
}

TEST(SheetCommand, RefusesAnOversizedSheetBeforeWriting) {
  testing::ScratchDir dir;
  auto black = testing::blank_canvas();
  // The same canvas serves forty times. With the closing frame there are 41 frames, enough to fill
  // all 41 columns: 8 + 41 * 640 + 40 * 4 = 26,408.
  std::vector<const FrameCanvas*> pictures(40, black.get());
  testing::write_file(dir / "a.fli", *anim::encode_animation(pictures, {}));
  const auto result = testing::run({"sheet", (dir / "a.fli").string(), (dir / "s.png").string(),
                                    "--scale", "1", "--columns", "41"});
  EXPECT_EQ(result.status, kExitFailure);
  EXPECT_NE(result.err.find("cannot draw the sheet: a sheet of 26408 x 506 pixels is too large"),
            std::string::npos)
      << result.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "s.png"));
}

TEST(SheetCommand, UnwritableOutputFails) {
  testing::ScratchDir dir;
  auto black = testing::blank_canvas();
  testing::write_file(dir / "a.fli", *anim::encode_animation({black.get()}, {}));
  // Neither folder exists, and the command is expected to report that rather than create them.
  const auto target = dir / "no" / "such" / "s.png";
  const auto result = testing::run({"sheet", (dir / "a.fli").string(), target.string()});
  EXPECT_EQ(result.status, kExitFailure);
  EXPECT_NE(result.err.find("cannot write '" + target.string() + "': No such file or directory"),
            std::string::npos)
      << result.err;

  // Nor is the animation itself written over, under whatever name.
  const auto before = testing::read_file(dir / "a.fli");
  // The extra "." makes the path differ as text while naming the same file, so comparing the two
  // strings would not be enough to catch it.
  const auto itself =
      testing::run({"sheet", (dir / "a.fli").string(), (dir / "." / "a.fli").string()});
  EXPECT_EQ(itself.status, kExitFailure);
  EXPECT_NE(itself.err.find("it is the animation itself"), std::string::npos) << itself.err;
  EXPECT_EQ(testing::read_file(dir / "a.fli"), before);
}

}  // namespace
}  // namespace zoetra::view
