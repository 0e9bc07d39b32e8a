// extract: every frame as PNG (5-bit components widened) or as 16-bit Targa
// holding the words unchanged, into a folder made when missing.
#include "view/extract.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <optional>

#include "anim/writer.h"
#include "common/pixel.h"
#include "targa/targa_writer.h"
#include "tests/support/program.h"
#include "tools/family_writer.h"
#include "view/commands.h"
#include "view_test_support.h"

namespace zoetra::view {
namespace {

using testing::run;
using testing::ScratchDir;

// Runs the extract command in-process on animations built in memory, then reads back the files it
// wrote and compares them with the source canvases. Pictures holds two 640 by 480 canvases and the
// animation encoded from them; a test writes that file into its own ScratchDir, calls run with the
// command line and checks status, messages and output. Two pictures come out as three frames,
// because the closing frame returns to the first. One test launches the real program instead, to
// limit the size of the files it may write, and one calls the naming function directly.
struct Pictures {
  std::unique_ptr<FrameCanvas> first = testing::blank_canvas();
  std::unique_ptr<FrameCanvas> second = testing::blank_canvas();
  std::vector<std::uint8_t> file;

  Pictures() {
    for (std::size_t p = 0; p < kStreamLength; ++p) {
      // Red carries the row and blue the column, each modulo 32, so a shifted or swapped picture
      // would show. For p = 1290 the row is 2 and the column 10, which gives 2 << 10 | 10 =
      // 0x080A.
      first->pixels[p] = static_cast<HiColor>((p / 640) % 32 << 10 | (p % 640) % 32);
    }
    first->at(0, 0) = 0x7FFF;
    first->at(1, 0) = 0x001F;
    // Three different small components, so a mix-up of red, green and blue cannot cancel out.
    first->at(2, 0) = 1 << 10 | 2 << 5 | 3;
    first->at(3, 0) = 0x8000 | 17 << 10 | 30 << 5 | 4;  // bit 15 shows nowhere
    *second = *first;
    // The second picture differs from the first in just two pixels, one of them the very last of
    // the canvas, so a delta that stops short would be noticed.
    second->at(639, 479) = 16 << 5;
    second->at(320, 240) = 0x7C00;
    file = *anim::encode_animation({first.get(), second.get()}, {.speed = 5});
  }
};

TEST(Extract, PngFramesHoldWidenedComponents) {
  ScratchDir dir;
  const Pictures pictures;
  testing::write_file(dir / "a.fli", pictures.file);
  // Neither "new" nor "frames" exists yet, so extract has to make both levels.
  const auto out = dir / "new" / "frames";
  const auto result = run({"extract", (dir / "a.fli").string(), out.string()});
  ASSERT_EQ(result.status, kExitOk) << result.err;
  EXPECT_EQ(result.out,
            "wrote 3 frames to " + out.string() + " (frame0000.png to frame0002.png)\n");
  // Counts whatever the folder holds, so a stray file beside the three frames fails the test too.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out),
                          std::filesystem::directory_iterator()),
            3);

  // Frame 2 is the closing frame, which shows the first picture again.
  const FrameCanvas* expected[] = {pictures.first.get(), pictures.second.get(),
                                   pictures.first.get()};
  for (int i = 0; i < 3; ++i) {
    const auto png = testing::read_png(out / ("frame000" + std::to_string(i) + ".png"));
    ASSERT_TRUE(png.ok) << i;
    ASSERT_EQ(png.width, 640u);
    ASSERT_EQ(png.height, 480u);
    // Every pixel, against the widening rule written out.
    for (int y = 0; y < kCanvasHeight; ++y) {
      for (int x = 0; x < kCanvasWidth; ++x) {
        const HiColor p = expected[i]->at(x, y);
        // The rule is spelled out here instead of calling expand5, so a mistake in that function
        // could not hide itself. The top bits are repeated at the bottom: 31 becomes 248 | 7 = 255
        // and 0 stays 0.
        const std::array<std::uint8_t, 3> want = {
            static_cast<std::uint8_t>(red_of(p) << 3 | red_of(p) >> 2),
            static_cast<std::uint8_t>(green_of(p) << 3 | green_of(p) >> 2),
            static_cast<std::uint8_t>(blue_of(p) << 3 | blue_of(p) >> 2)};
        // ASSERT stops at the first wrong pixel; otherwise one bad frame could report 307,200
        // failures.
        ASSERT_EQ(png.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)), want)
            << "frame " << i << " at " << x << "," << y;
      }
    }
  }
  const auto first = testing::read_png(out / "frame0000.png");
  using RGB = std::array<std::uint8_t, 3>;
  EXPECT_EQ(first.at(0, 0), (RGB{255, 255, 255}));
  EXPECT_EQ(first.at(1, 0), (RGB{0, 0, 255}));
  EXPECT_EQ(first.at(2, 0), (RGB{8, 16, 24}));
  // From the word with bit 15 set: 17 gives 136 | 4 = 140, 30 gives 240 | 7 = 247 and 4 gives 32 |
  // 1 = 33. The extra bit leaves no trace in red.
  EXPECT_EQ(first.at(3, 0), (RGB{140, 247, 33}));
  EXPECT_EQ(testing::read_png(out / "frame0001.png").at(320, 240), (RGB{255, 0, 0}));
}

// A picture of at most 256 colours is written with a palette (a PNG of
// colour type 3), one of more as RGB (type 2): the same pixels either way.
TEST(Extract, FewColoursAreWrittenWithAPalette) {
  ScratchDir dir;
  auto few = testing::blank_canvas();
  auto many = testing::blank_canvas();
  for (std::size_t p = 0; p < kStreamLength; ++p) {
    // The largest value is 255 * 0x7F = 0x7E81, which stays below bit 15, so the 256 words are 256
    // different colours.
    few->pixels[p] = static_cast<HiColor>((p % 256) * 0x7F);  // 256 colours
    // One colour more than a palette can hold: 256 * 0x7F = 0x7F00 still fits in 15 bits.
    many->pixels[p] = static_cast<HiColor>((p % 257) * 0x7F);
  }
  // Pixel (7, 7) is p = 4487, which holds 135 * 0x7F = 0x42F9 and now becomes 0xC2F9. Counting raw
  // words would find 257 and choose RGB; counting colours still finds 256.
  few->at(7, 7) = 0x8000 | few->at(7, 7);  // bit 15: the same colour
  testing::write_file(dir / "a.fli", *anim::encode_animation({few.get(), many.get()}, {}));
  const auto out = dir / "frames";
  const auto result =
      run({"extract", (dir / "a.fli").string(), out.string(), "--no-closing-frame"});
  ASSERT_EQ(result.status, kExitOk) << result.err;
  const std::pair<const FrameCanvas*, int> cases[] = {{few.get(), 3}, {many.get(), 2}};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const auto path = out / ("frame000" + std::to_string(i) + ".png");
    const auto bytes = testing::read_file(path);
    // Guards the index below. The colour type is byte 25 of a PNG: 8 bytes of signature, 8 of
    // chunk length and name, 8 of width and height, then the bit depth at 24.
    ASSERT_GT(bytes.size(), 25u);
    EXPECT_EQ(bytes[25], cases[i].second);
    const auto png = testing::read_png(path);
    ASSERT_TRUE(png.ok);
    std::vector<std::uint8_t> want;
    for (const HiColor p : cases[i].first->pixels) {
      want.insert(want.end(), {expand5(red_of(p)), expand5(green_of(p)), expand5(blue_of(p))});
    }
    EXPECT_TRUE(png.rgb == want);
  }
}

TEST(Extract, TargaFramesHoldTheWordsUnchanged) {
  ScratchDir dir;
  const Pictures pictures;
  testing::write_file(dir / "a.fli", pictures.file);
  // The output folder is the scratch folder itself, which already exists and holds a.fli; neither
  // is a reason to refuse.
  const auto result =
      run({"extract", (dir / "a.fli").string(), dir.path().string(), "--format=tga"});
  ASSERT_EQ(result.status, kExitOk) << result.err;
  // Encodes the source canvas directly, so equal files mean the words came through the animation
  // unchanged.
  const auto as_targa = [](const FrameCanvas& canvas) {
    return targa::encode_targa_hicolor(kCanvasWidth, kCanvasHeight, canvas.pixels);
  };
  EXPECT_EQ(testing::read_file(dir / "frame0000.tga"), as_targa(*pictures.first));
  EXPECT_EQ(testing::read_file(dir / "frame0001.tga"), as_targa(*pictures.second));
  EXPECT_EQ(testing::read_file(dir / "frame0002.tga"), as_targa(*pictures.first));
}

// A frame that changes nothing is written from the picture of the one
// before, not encoded again; one that changes, if only its palette, is
// encoded whole.
TEST(Extract, FramesThatChangeNothingRepeatThePictureBefore) {
  namespace flic = zoetra::testing::flic;
  flic::Indices before(64 * 48, 0);
  flic::Indices line = before;
  // Index 1 fills x = 5 to 24 of row 3, starting at offset 3 * 64 + 5 = 197. Pixel (5, 3) is thus
  // the first inside the line and (4, 3) the last before it.
  std::fill_n(line.begin() + 3 * 64 + 5, 20, std::uint8_t{1});
  // A delta between two equal pictures: the frame has a chunk, yet nothing changes.
  const flic::Bytes nothing = flic::frame({flic::lc(64, 48, line, line)});
  ScratchDir dir;
  // The header says 6 frames and a seventh follows as the closing frame. In order they set the
  // palette with a black picture, draw the line, change nothing twice, turn entry 1 from red to
  // blue, change nothing, and hold no chunk at all.
  testing::write_file(
      dir / "r.fli",
      flic::file(
          {.member = flic::Member::fli, .width = 64, .height = 48, .frames = 6, .speed = 5},
          {flic::frame({flic::colour_256({{0, {{0, 0, 0}, {250, 0, 0}}}}), flic::black()}),
           flic::frame({flic::lc(64, 48, before, line)}), nothing, nothing,
           flic::frame({flic::colour_256({{1, {{0, 0, 250}}}})}), nothing, flic::frame({})}));
  const auto out = dir / "frames";
  const auto result = run({"extract", (dir / "r.fli").string(), out.string()});
  ASSERT_EQ(result.status, kExitOk) << result.err;
  using RGB = std::array<std::uint8_t, 3>;
  // The palette's 250 must arrive as 250. Cut to five bits and widened again it would be 31, hence
  // 255.
  const RGB red{250, 0, 0};
  const RGB blue{0, 0, 250};
  const RGB shown[] = {{0, 0, 0}, red, red, red, blue, blue, blue};  // at (5, 3), frame by frame
  std::vector<std::vector<std::uint8_t>> files;
  for (int frame = 0; frame < 7; ++frame) {
    SCOPED_TRACE(frame);
    const auto path = out / ("frame000" + std::to_string(frame) + ".png");
    const auto png = testing::read_png(path);
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.at(5, 3), shown[frame]);
    EXPECT_EQ(png.at(4, 3), (RGB{0, 0, 0}));
    files.push_back(testing::read_file(path));
  }
  // The same picture, the same bytes, however each was made.
  EXPECT_EQ(files[2], files[1]);
  // Frame 4 changed only the palette, so a match here shows that the repeated picture is the blue
  // one and not an older red one.
  EXPECT_EQ(files[5], files[4]);
  EXPECT_EQ(files[6], files[4]);
}

// The width follows from the frame count, not from the number being named, so all names of a run
// are equally long and sort in order. With 10,000 frames the last is 9999 and four digits do; with
// 10,001 the last is 10000, so even frame 7 gets five.
TEST(Extract, NamesWidenPastTenThousandFrames) {
  EXPECT_EQ(frame_file_name(0, 3, PictureFormat::png), "frame0000.png");
  EXPECT_EQ(frame_file_name(9999, 10'000, PictureFormat::tga), "frame9999.tga");
  EXPECT_EQ(frame_file_name(7, 10'001, PictureFormat::png), "frame00007.png");
  EXPECT_EQ(frame_file_name(65'535, 65'536, PictureFormat::tga), "frame65535.tga");
}

TEST(Extract, FolderThatCannotBeMadeOrWrittenFails) {
  ScratchDir dir;
  testing::write_file(dir / "a.fli", Pictures().file);
  testing::write_file(dir / "plain", std::vector<std::uint8_t>{1});

  // The target path itself is a plain file.
  const auto in_the_way = run({"extract", (dir / "a.fli").string(), (dir / "plain").string()});
  EXPECT_EQ(in_the_way.status, kExitFailure);
  EXPECT_NE(in_the_way.err.find("cannot create folder '" + (dir / "plain").string() + "'"),
            std::string::npos)
      << in_the_way.err;

  // Here the target is missing, but its parent is a plain file, so it cannot be made either.
  const auto below_file =
      run({"extract", (dir / "a.fli").string(), (dir / "plain" / "sub").string()});
  EXPECT_EQ(below_file.status, kExitFailure);
  EXPECT_NE(below_file.err.find("cannot create folder"), std::string::npos) << below_file.err;

  if (geteuid() != 0) {  // permissions do not stop root
    // This folder exists and can be listed but not written to, so the run gets as far as the first
    // picture and fails there. The message names the final file, frame0000.png.
    std::filesystem::create_directory(dir / "locked");
    std::filesystem::permissions(
        dir / "locked", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const auto locked = run({"extract", (dir / "a.fli").string(), (dir / "locked").string()});
    EXPECT_EQ(locked.status, kExitFailure);
    EXPECT_NE(locked.err.find("cannot write '" + (dir / "locked" / "frame0000.png").string() +
                              "': Permission denied"),
              std::string::npos)
        << locked.err;
  }
}

TEST(Extract, LeavesOutTheClosingFrameWhenAsked) {
  ScratchDir dir;
  const Pictures pictures;
  testing::write_file(dir / "a.fli", pictures.file);
  // The format is given as two arguments here, where the Targa test above joins them with an
  // equals sign.
  const auto result = run({"extract", (dir / "a.fli").string(), (dir / "f").string(),
                           "--no-closing-frame", "--format", "tga"});
  ASSERT_EQ(result.status, kExitOk) << result.err;
  EXPECT_EQ(result.out,
            "wrote 2 frames to " + (dir / "f").string() + " (frame0000.tga to frame0001.tga)\n");
  EXPECT_EQ(testing::read_file(dir / "f" / "frame0001.tga"),
            targa::encode_targa_hicolor(kCanvasWidth, kCanvasHeight, pictures.second->pixels));
  EXPECT_FALSE(std::filesystem::exists(dir / "f" / "frame0002.tga"));
}

// Old frames would mix with new ones, and a frame name may be the very
// animation being read: such a folder is refused, and --force empties it
// of frame pictures only, never of the animation or anything else.
TEST(Extract, FolderHoldingFramePicturesIsRefusedUnlessForced) {
  const Pictures pictures;
  struct Case {
    // Each of these is written as a single byte 7, so a file that was kept can be told from one
    // written anew.
    std::vector<std::string> in_folder;  // beside the pictures extract would write
    std::string animation;               // where the animation lies, in the folder or not
    bool force;
    int status;
    // Text that must occur in the error output. An empty string is found in any output, so
    // successful cases check nothing here.
    std::string message;
  };
  // The names mark the limits of what counts as a frame picture: either extension and five digits
  // do, while frame1.png, with one digit, does not. The two frame0003.png cases show that --force
  // does not lift the refusal when the animation itself bears such a name.
  const Case cases[] = {
      {{"frame0007.png"}, "a.fli", false, kExitFailure, "already holds frame pictures"},
      {{"frame0000.tga", "frame12345.png"}, "a.fli", false, kExitFailure, "and 1 more"},
      {{"frame0007.png", "frame0000.tga", "notes.txt", "frame1.png"}, "a.fli", true, kExitOk, ""},
      {{}, "ex/frame0003.png", false, kExitFailure, "is the animation being read"},
      {{}, "ex/frame0003.png", true, kExitFailure, "is the animation being read"},
      {{"notes.txt"}, "ex/movie.fli", false, kExitOk, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.animation + (c.force ? " --force" : ""));
    ScratchDir dir;
    std::filesystem::create_directory(dir / "ex");
    for (const std::string& name : c.in_folder) {
      testing::write_file(dir / "ex" / name, std::vector<std::uint8_t>{7});
    }
    testing::write_file(dir / c.animation, pictures.file);
    std::vector<std::string> args = {"extract", (dir / c.animation).string(),
                                     (dir / "ex").string()};
    if (c.force) args.push_back("--force");
    const auto result = run(args);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    // Holds for every case, refused or forced: the animation stays byte for byte as it was.
    EXPECT_EQ(testing::read_file(dir / c.animation), pictures.file);
    for (const std::string& name : c.in_folder) {
      const bool frame_picture = name.starts_with("frame") && name != "frame1.png";
      // A refused run must leave everything in place; a successful one may remove frame pictures
      // only.
      if (c.status != kExitOk || !frame_picture) {
        EXPECT_EQ(testing::read_file(dir / "ex" / name), std::vector<std::uint8_t>{7}) << name;
      } else if (name != "frame0000.png") {
        EXPECT_FALSE(std::filesystem::exists(dir / "ex" / name)) << name;
      }
    }
    if (c.status == kExitOk) {
      EXPECT_TRUE(testing::read_png(dir / "ex" / "frame0002.png").ok);
      // Each picture went to a new file renamed into place: none is left over.
      for (const auto& entry : std::filesystem::directory_iterator(dir / "ex")) {
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
      }
    } else {
      // No refused case puts a frame0000.png in the folder, so finding one would mean that writing
      // began before the refusal.
      EXPECT_FALSE(std::filesystem::exists(dir / "ex" / "frame0000.png"));
    }
  }
}

// With --force the earlier frames stay until every new picture is written:
// a run that fails part-way, on a full disk or at a damaged file's fault,
// leaves them as they were, and nothing of its own.
TEST(Extract, ForcedRunThatFailsKeepsTheEarlierFrames) {
  ScratchDir dir;
  const Pictures pictures;
  testing::write_file(dir / "a.fli", pictures.file);
  ASSERT_EQ(run({"extract", (dir / "a.fli").string(), (dir / "ex").string()}).status, kExitOk);
  std::map<std::string, std::vector<std::uint8_t>> earlier;
  for (const std::string& name : zoetra::testing::names_in(dir / "ex")) {
    earlier[name] = testing::read_file(dir / "ex" / name);
  }
  ASSERT_EQ(earlier.size(), 3u);
  // More frames than before, so that a new name would show too.
  std::vector<const FrameCanvas*> six(6, pictures.second.get());
  // One first picture and five second ones, which with the closing frame make seven frames against
  // the earlier three.
  six[0] = pictures.first.get();
  const std::vector<std::uint8_t> longer = *anim::encode_animation(six, {});
  testing::write_file(dir / "b.fli", longer);
  // Only the last 40 bytes are missing, so the start of the file is intact.
  const std::vector<std::uint8_t> cut(
      longer.begin(), longer.begin() + static_cast<std::ptrdiff_t>(longer.size() - 40));
  testing::write_file(dir / "cut.fli", cut);
  const struct {
    const char* what;
    const char* file;
    // Largest file the program may write, standing in for a full disk; nullopt sets no limit.
    std::optional<std::uint64_t> size_limit;
  } cases[] = {{"a full disk", "b.fli", 4000}, {"a damaged file", "cut.fli", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Started as a separate program, so that the limit does not bind the test's own writes.
    zoetra::testing::Program program{
        .path = ZOETRA_VIEW_BIN,
        .args = {"extract", (dir / c.file).string(), (dir / "ex").string(), "--force"}};
    program.file_size_limit = c.size_limit;
    const zoetra::testing::Outcome o = zoetra::testing::run_program(program);
    // The program must end by itself with the failure status; being killed by a signal would not
    // do.
    EXPECT_TRUE(o.exited && o.status == kExitFailure) << o.describe();
    std::map<std::string, std::vector<std::uint8_t>> now;
    for (const std::string& name : zoetra::testing::names_in(dir / "ex")) {
      now[name] = testing::read_file(dir / "ex" / name);
    }
    // Compares names and contents together, so a lost, changed or added file all fail.
    EXPECT_TRUE(now == earlier) << now.size() << " files";
  }
  // Whole, it replaces them all.
  ASSERT_EQ(run({"extract", (dir / "b.fli").string(), (dir / "ex").string(), "--force"}).status,
            kExitOk);
  // Six pictures and the closing frame.
  EXPECT_EQ(zoetra::testing::names_in(dir / "ex").size(), 7u);
}

TEST(Extract, ProgressCountsFramesWhenAsked) {
  ScratchDir dir;
  testing::write_file(dir / "a.fli", Pictures().file);
  const auto quiet = run({"extract", (dir / "a.fli").string(), (dir / "q").string()});
  EXPECT_EQ(quiet.progress, "");
  // The second argument asks for progress. This run writes to a folder of its own, since the
  // frames in "q" would make it refuse.
  const auto shown = run({"extract", (dir / "a.fli").string(), (dir / "s").string()}, true);
  ASSERT_EQ(shown.status, kExitOk);
  // The carriage return goes back to the start of the line, so each count overwrites the one
  // before. The total of 3 includes the closing frame.
  EXPECT_NE(shown.progress.find("\rextract: frame 3 of 3"), std::string::npos) << shown.progress;
  // The line is wiped at the end, so the result starts on a clean line.
  EXPECT_TRUE(shown.progress.ends_with("\r")) << shown.progress;
}

}  // namespace
}  // namespace zoetra::view
