// The page's export, natively: the same file as zoetra-view export writes,
// frame by frame in the order and at the times of the same plan.
#include "web/export_job.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "anim/writer.h"
#include "tests/view/view_test_support.h"
#include "tools/family_writer.h"
#include "view/export.h"

namespace zoetra::web {
namespace {

using view::testing::blank_canvas;
using view::testing::read_file;
using view::testing::run;
using view::testing::ScratchDir;
using view::testing::write_file;

// Makes a file of four pictures and the closing frame that the encoder adds. The speed is the time
// of a frame in milliseconds: 40 comes back as 0.04 seconds in the video test.
std::vector<std::uint8_t> four_pictures(std::uint16_t speed) {
  std::vector<std::unique_ptr<FrameCanvas>> canvases;
  for (int k = 0; k < 4; ++k) {
    canvases.push_back(blank_canvas());
    for (std::size_t i = static_cast<std::size_t>(k); i < kStreamLength; i += 5) {
      // Picture k sets every fifth pixel from pixel k on, so no two pictures touch the same
      // pixels. The cast drops the high bits once the growing index passes what a HiColor holds.
      canvases.back()->pixels[i] = static_cast<HiColor>(0x1234u * static_cast<unsigned>(k + 1) + i);
    }
  }
  return *anim::encode_animation(
      {canvases[0].get(), canvases[1].get(), canvases[2].get(), canvases[3].get()},
      {.speed = speed});
}

// Steps the job to its end and returns the finished file. A step that fails also ends the loop,
// hence the checks of error and done; a job without a file gives an empty vector, which callers
// should test for before comparing.
std::vector<std::uint8_t> run_to_end(ExportJob& job) {
  while (job.step()) {
  }
  EXPECT_EQ(job.error(), "");
  EXPECT_EQ(job.done(), job.frames());
  return job.finish().value_or(std::vector<std::uint8_t>{});
}

// An FLC file of 8-bit pictures whose palette changes on the way.
std::vector<std::uint8_t> eight_bit_pictures() {
  namespace flic = zoetra::testing::flic;
  constexpr int kWidth = 48;
  constexpr int kHeight = 30;
  std::vector<std::vector<std::uint8_t>> frames;
  for (int k = 0; k < 3; ++k) {
    flic::Indices picture(kWidth * kHeight);
    for (std::size_t i = 0; i < picture.size(); ++i) {
      // Each index fills a run of seven pixels and moves on by three from picture to picture; the
      // remainder keeps indices below 200, well inside the palette.
      picture[i] = static_cast<std::uint8_t>((i / 7 + static_cast<std::size_t>(k) * 3) % 200);
    }
    std::vector<flic::Colour> palette(256);
    for (std::size_t i = 0; i < palette.size(); ++i) {
      // Red wraps at 256 and shifts by 40 a frame: entry 100 has red 44 in the first frame and 84
      // in the second. An index therefore changes colour between frames, and a writer that kept
      // the first palette would be caught.
      palette[i] = {static_cast<std::uint8_t>(i * 3 + static_cast<std::size_t>(k) * 40),
                    static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i)};
    }
    frames.push_back(flic::frame({flic::colour_256({{0, palette}}), flic::copy(picture)}));
  }
  return flic::file({flic::Member::flc, kWidth, kHeight, 3, 40}, frames);
}

// A 15-bit FLC: a run-length key frame and SS2 deltas of RGB555 words.
std::vector<std::uint8_t> fifteen_bit_pictures() {
  namespace flic = zoetra::testing::flic;
  constexpr int kWidth = 34;
  constexpr int kHeight = 20;
  std::vector<flic::Words> pictures;
  for (int k = 0; k < 3; ++k) {
    flic::Words picture(kWidth * kHeight);
    for (std::size_t i = 0; i < picture.size(); ++i) {
      // The remainder keeps the top bit clear, as RGB555 leaves it unused. Pixel 338 of the first
      // picture, for example, is 32,786 - 32,768 = 18.
      picture[i] =
          static_cast<std::uint16_t>((i * 97 + static_cast<std::size_t>(k) * 1000) % 0x8000);
    }
    pictures.push_back(std::move(picture));
  }
  std::vector<std::vector<std::uint8_t>> frames = {
      flic::frame({flic::brun(kWidth, kHeight, pictures[0])})};
  for (std::size_t k = 1; k < pictures.size(); ++k) {
    // Each delta is made against the picture just before it, so the frames decode properly in this
    // order alone, starting from the key frame.
    frames.push_back(flic::frame({flic::ss2(kWidth, kHeight, pictures[k - 1], pictures[k])}));
  }
  // The closing 15 is the depth in bits, which the 8-bit file above leaves out.
  return flic::file({flic::Member::flc, kWidth, kHeight, 3, 40, 15}, frames);
}

// The page's GIF, WebP, FLC and FLI writers are the viewer's: the same bytes.
TEST(WebExport, GifAndWebpAreTheFilesZoetraViewExportWrites) {
  if (!view::testing::kExportBuilt) GTEST_SKIP() << "zoetra-view was built without export";
  const ScratchDir dir;
  struct File {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::size_t frames;
    int width;
  };
  const File files[] = {{"A.FLI", four_pictures(67), 4, 640},  // the closing frame left out
                        {"B.FLC", eight_bit_pictures(), 3, 48},
                        {"C.FLC", fifteen_bit_pictures(), 3, 34}};
  struct Case {
    std::string format;
    std::string fps;
    int scale;
  };
  // An empty rate means the file's own timing. The other rates bring in a fraction and, for GIF,
  // one frame a millisecond, finer than the format's delays of hundredths of a second.
  const Case cases[] = {{"webp", "", 1},     {"webp", "29.97", 2}, {"gif", "", 1},
                        {"gif", "29.97", 2}, {"gif", "1000", 3},   {"flc", "", 1},
                        {"flc", "29.97", 2}, {"fli", "", 1}};
  for (const File& f : files) {
    write_file(dir.path() / f.name, f.bytes);
    for (const Case& c : cases) {
      SCOPED_TRACE(f.name + " " + c.format + " " + c.fps + " scale " + std::to_string(c.scale));
      const auto out = dir.path() / ("out." + c.format);
      std::vector<std::string> args = {"export",  (dir.path() / f.name).string(), out.string(),
                                       "--scale", std::to_string(c.scale),        "--format",
                                       c.format};
      // The option is left out for an empty rate, since the page's empty field has to match a
      // command line without --fps.
      if (!c.fps.empty()) args.insert(args.end(), {"--fps", c.fps});
      ASSERT_EQ(run(args).status, 0);
      ExportJob job(f.bytes, c.format, c.fps, std::to_string(c.scale));
      EXPECT_EQ(job.frames(), f.frames);
      EXPECT_EQ(job.width(), f.width * c.scale);
      const std::vector<std::uint8_t> made = run_to_end(job);
      // run_to_end turns a missing file into an empty vector, so this keeps a job that made
      // nothing from passing unnoticed.
      EXPECT_FALSE(made.empty());
      // Cases of one format share an output name, so the file has to be compared before the next
      // run replaces it.
      EXPECT_TRUE(made == read_file(out));
    }
  }
}

TEST(WebExport, VideoFramesComeWithTheirTimesInSeconds) {
  ExportJob job(four_pictures(40), "webm", "", "1");
  ASSERT_EQ(job.error(), "");
  std::vector<double> starts;
  while (job.step()) {
    starts.push_back(job.start());
    EXPECT_DOUBLE_EQ(job.duration(), 0.04);
    // The job hands over four bytes a pixel, 1,228,800 for a frame of 640 x 480.
    ASSERT_EQ(job.rgba().size(), std::size_t{640} * 480 * 4);
  }
  // Four starts for a file of five frames: the closing frame, which repeats the first picture,
  // gets no time of its own.
  EXPECT_EQ(starts, (std::vector<double>{0, 0.04, 0.08, 0.12}));
  EXPECT_DOUBLE_EQ(job.frame_rate(), 25);
  EXPECT_EQ(job.finish(), std::nullopt);  // the browser's encoder makes the file
}

// The fields take what zoetra-view export's options take, and a refusal or
// a note reads as its message does, the field named in place of the option.
TEST(WebExport, FieldsFollowZoetraViewExportsRulesAndWords) {
  if (!view::testing::kExportBuilt) GTEST_SKIP() << "zoetra-view was built without export";
  const ScratchDir dir;
  const std::vector<std::uint8_t> file = four_pictures(0);
  write_file(dir.path() / "A.FLI", file);
  struct Case {
    const char* format;
    const char* fps;
    const char* scale;
    bool refused;
  };
  const Case cases[] = {
      {"webp", "0", "1", true},     {"webp", "12.3456", "1", true}, {"gif", "0.001", "1", true},
      {"webp", "", "0", true},      {"webp", "", "9", true},        {"webp", "", "2.5", true},
      {"gif", "", " 2", true},      {"gif", "1000", "1", false},    {"gif", "0.002", "1", false},
      {"webp", "1000", "2", false}, {"fli", "", "2", true},         {"flc", "", "2", false},
      {"fli", "1000", "1", false},
  };
  // Puts the page's field name in place of the first mention of each option. Both messages go
  // through it before they are compared, so all the rest of their wording has to agree.
  const auto page_words = [](std::string line) {
    for (const auto& [option, field] :
         {std::pair<std::string, std::string>{"--fps", "Frames a second"}, {"--scale", "Scale"}}) {
      if (const auto at = line.find(option); at != std::string::npos)
        line.replace(at, option.size(), field);
    }
    return line;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " fps '" + c.fps + "' scale '" + c.scale + "'");
    const auto out = dir.path() / (std::string("out.") + c.format);
    std::vector<std::string> args = {
        "export", (dir.path() / "A.FLI").string(), out.string(), "--scale", c.scale, "--format",
        c.format};
    if (*c.fps != 0) args.insert(args.end(), {"--fps", c.fps});
    const auto native = run(args);
    // zoetra-view's first line of standard error: its refusal or its note.
    const std::string said = native.err.substr(0, native.err.find('\n'));
    ExportJob job(file, c.format, c.fps, c.scale);
    EXPECT_EQ(job.refused(), c.refused);
    // Status 2 marks options that were refused, and accepted values, with or without a note, have
    // to end in 0.
    EXPECT_EQ(native.status, c.refused ? 2 : 0);
    if (c.refused) {
      EXPECT_EQ("zoetra-view: " + page_words(job.error()), page_words(said));
      // A refused job must yield no frame, so a loop over step ends at once.
      EXPECT_FALSE(job.step());
    } else {
      EXPECT_EQ(job.error(), "");
      // An empty note asks for silence from the program too: its standard error must then be
      // empty, not merely free of a note.
      EXPECT_EQ(job.note().empty() ? "" : "zoetra-view: note: " + job.note(), said);
    }
  }
  ExportJob other(file, "bmp", "", "1");
  EXPECT_TRUE(other.refused());
  EXPECT_EQ(other.error(),
            "the page exports gif, webp, flc, fli and the videos its browser can make, not 'bmp'");
  // A file without frames is an error but not a refusal: refused speaks of what the fields hold,
  // and these are acceptable.
  ExportJob empty({}, "webp", "", "1");
  EXPECT_FALSE(empty.refused());
  EXPECT_EQ(empty.error(), "the animation has no frame to export");
}

TEST(WebExport, ADamagedFileExportsTheFramesBeforeItsFault) {
  const std::vector<std::uint8_t> file = four_pictures(0);
  // The cut below steps back 200 bytes from the end, which needs a file longer than that.
  ASSERT_GT(file.size(), 200u);
  // Cut into the closing frame.
  const std::vector<std::uint8_t> cut_file(file.begin(), file.end() - 200);
  ExportJob whole(file, "webm", "", "1");
  ExportJob cut(cut_file, "webm", "", "1");
  EXPECT_TRUE(whole.complete());
  EXPECT_FALSE(cut.complete());
  // The counts agree because the whole file's closing frame is left out of the export anyway;
  // complete is what tells the two files apart.
  EXPECT_EQ(whole.frames(), 4u);
  EXPECT_EQ(cut.frames(), 4u);  // every frame that decodes: the closing one is gone
}

// An FLC file of odd sides: a video pads them to even with a copy of the
// last column and row, and says so; GIF and WebP keep the picture's size.
// Without a ring frame every frame is held.
TEST(WebExport, OddSidesOfAVideoArePaddedToEven) {
  namespace flic = zoetra::testing::flic;
  constexpr int kWidth = 35;
  constexpr int kHeight = 17;
  flic::Indices picture(kWidth * kHeight);
  // Neighbouring pixels differ, and so do neighbouring rows, as 35 is a multiple of 7 only for
  // equal columns, not for columns one apart.
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>(i % 7);
  std::vector<flic::Colour> palette(256);
  for (std::size_t i = 0; i < palette.size(); ++i) {
    palette[i] = {static_cast<std::uint8_t>(i * 30), 7, static_cast<std::uint8_t>(255 - i)};
  }
  const auto frame = flic::frame({flic::colour_256({{0, palette}}), flic::copy(picture)});
  const auto file = flic::file({flic::Member::flc, kWidth, kHeight, 2, 40}, {frame, frame});
  for (const char* format : {"mp4", "webm", "gif", "webp"}) {
    SCOPED_TRACE(format);
    ExportJob job(file, format, "", "1");
    ASSERT_EQ(job.error(), "");
    EXPECT_EQ(job.frames(), 2u);
    const bool video = std::string(format) == "mp4" || std::string(format) == "webm";
    EXPECT_EQ(job.width(), video ? 36 : kWidth);
    EXPECT_EQ(job.height(), video ? 18 : kHeight);
    EXPECT_EQ(job.note(), video ? std::string(format) +
                                      " takes even sides: the picture of 35 x 17 is padded to "
                                      "36 x 18 with a copy of its last column and row"
                                : "");
    if (!video) continue;
    // A step has to come first, as it is what brings a frame into rgba.
    ASSERT_TRUE(job.step());
    const auto rgba = job.rgba();
    const auto at = [&](int x, int y) {
      // The rows are 36 pixels long here, the padded width, although the source picture has 35.
      const std::size_t i = (static_cast<std::size_t>(y) * 36 + static_cast<std::size_t>(x)) * 4;
      return std::vector<std::uint8_t>(rgba.begin() + static_cast<std::ptrdiff_t>(i),
                                       rgba.begin() + static_cast<std::ptrdiff_t>(i + 4));
    };
    for (int y = 0; y < kHeight; ++y) EXPECT_EQ(at(35, y), at(34, y)) << y;
    // Running over all 36 columns takes in the corner: (35, 17) must equal (35, 16), which the
    // loop above ties to (34, 16).
    for (int x = 0; x < 36; ++x) EXPECT_EQ(at(x, 17), at(x, 16)) << x;
    // The source is indexed by its own width: 3 * 35 + 5 = 110, and 110 % 7 = 5, so the expected
    // colour is entry 5, red 150, green 7, blue 250.
    const flic::Colour c = palette[picture[3 * kWidth + 5]];
    EXPECT_EQ(at(5, 3), (std::vector<std::uint8_t>{c.red, c.green, c.blue, 255}));
  }
}

}  // namespace
}  // namespace zoetra::web
