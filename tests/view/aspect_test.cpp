// --aspect: a 320 x 200 FLI shown 4:3. The sheet's thumbnails and the GIF,
// WebP and APNG exports, decoded by FFmpeg and Pillow, are held pixel for
// pixel against a resize computed apart from the product's filter; MP4 and
// WebM keep the picture and carry the pixels' shape, as ffprobe reads it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "anim/writer.h"
#include "common/pixel.h"
#include "tests/support/reference_decoders.h"
#include "tests/support/reference_resize.h"
#include "tools/family_writer.h"
#include "view/commands.h"
#include "view/file_io.h"
#include "view_test_support.h"

namespace zoetra::view {
namespace {

namespace flic = zoetra::testing::flic;
using testing::run;
using testing::ScratchDir;
using zoetra::testing::allowed;
using zoetra::testing::area_resize;
using zoetra::testing::ExactPicture;
using zoetra::testing::RgbPicture;

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr int kPictures = 3;

// Bands three rows high in four colours, and columns that shift them: each
// output row of the 4:3 picture blends two bands by one of six shares, so
// that a frame holds a few dozen colours and a GIF keeps them all.
flic::Indices band_picture(int k) {
  flic::Indices p(std::size_t{kWidth} * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      p[std::size_t(y) * kWidth + std::size_t(x)] =
          static_cast<std::uint8_t>((x / 40 + y / 3 + k) % 4);
    }
  }
  return p;
}

std::vector<std::uint8_t> band_animation() {
  const std::vector<flic::Colour> palette = {
      {0, 0, 0}, {252, 252, 252}, {200, 40, 8}, {16, 96, 232}};
  std::vector<flic::Indices> pictures;
  for (int k = 0; k < kPictures; ++k) pictures.push_back(band_picture(k));
  std::vector<flic::Bytes> frames = {
      flic::frame({flic::colour_64({{0, palette}}), flic::brun(kWidth, kHeight, pictures[0])})};
  for (int k = 1; k < kPictures; ++k) {
    frames.push_back(flic::frame(
        {flic::lc(kWidth, kHeight, pictures[std::size_t(k - 1)], pictures[std::size_t(k)])}));
  }
  frames.push_back(flic::frame({flic::lc(kWidth, kHeight, pictures.back(), pictures.front())}));
  return flic::file({flic::Member::fli, kWidth, kHeight, kPictures, 5}, frames);
}

// extract's pictures of the file, the ring frame left out.
std::vector<RgbPicture> extracted(const std::filesystem::path& file, const ScratchDir& dir) {
  const auto folder = dir / "frames";
  std::filesystem::remove_all(folder);
  const auto result = run({"extract", file.string(), folder.string(), "--no-closing-frame"});
  EXPECT_EQ(result.status, kExitOk) << result.err;
  std::vector<RgbPicture> frames;
  for (std::size_t k = 0;; ++k) {
    const auto path = folder / ("frame000" + std::to_string(k) + ".png");
    if (!std::filesystem::exists(path)) break;
    const testing::Png png = testing::read_png(path);
    frames.push_back({int(png.width), int(png.height), png.rgb});
  }
  return frames;
}

// How many components of `rgb` (a picture `width` wide from column `left`
// and row `top` of a larger one, or the whole) the exact values do not
// allow once `shown` has turned a stored value into what the file holds.
template <typename Shown>
int wrong_components(const ExactPicture& exact, std::span<const std::uint8_t> rgb,
                     int picture_width, int left, int top, Shown shown) {
  int wrong = 0;
  for (int y = 0; y < exact.height; ++y) {
    for (int x = 0; x < exact.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        const double value =
            exact.values[(std::size_t(y) * std::size_t(exact.width) + std::size_t(x)) * 3 +
                         std::size_t(c)];
        const int got =
            rgb[(std::size_t(top + y) * std::size_t(picture_width) + std::size_t(left + x)) * 3 +
                std::size_t(c)];
        bool ok = false;
        for (int stored = int(value) - 1; stored <= int(value) + 2 && !ok; ++stored) {
          ok = stored >= 0 && stored <= 255 && allowed(value, stored) && shown(stored) == got;
        }
        if (!ok) ++wrong;
      }
    }
  }
  return wrong;
}

int as_stored(int value) {
  return value;
}

// GIF's palettes are chosen from 15-bit colours: the drawn picture is
// reduced to them first.
int through_fifteen_bits(int value) {
  return expand5(unsigned(value) >> 3);
}

class AspectTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::write_file(file_, band_animation()); }
  ScratchDir dir_;
  std::filesystem::path file_ = dir_ / "BANDS.FLI";
};

struct ExportCase {
  std::string format;
  std::string aspect;
  int scale;
};
void PrintTo(const ExportCase& c, std::ostream* out) {
  *out << c.format << " at --aspect " << c.aspect << ", --scale " << c.scale;
}

class AspectExport : public AspectTest, public ::testing::WithParamInterface<ExportCase> {};

TEST_P(AspectExport, PicturesAreDrawnAtFourThirds) {
  if (!testing::kExportBuilt) GTEST_SKIP() << "zoetra-view was built without export";
  if (!zoetra::testing::have_ffmpeg() || !zoetra::testing::have_pillow()) {
    GTEST_SKIP() << "FFmpeg or Pillow missing";
  }
  const ExportCase c = GetParam();
  const auto out = dir_ / ("out." + c.format);
  const auto result = run({"export", file_.string(), out.string(), "--aspect", c.aspect, "--scale",
                           std::to_string(c.scale)});
  ASSERT_EQ(result.status, kExitOk) << result.err;
  const int width = kWidth * c.scale;
  const int height = kHeight * c.scale * 6 / 5;
  EXPECT_NE(result.out.find(std::to_string(kPictures) + " frames, " + std::to_string(width) +
                            " x " + std::to_string(height) + ","),
            std::string::npos)
      << result.out;
  const auto sources = extracted(file_, dir_);
  ASSERT_EQ(sources.size(), std::size_t{kPictures});

  std::vector<std::vector<std::uint8_t>> decoded;
  if (c.format == "webp") {
    const auto frames = zoetra::testing::pillow_frames(out, dir_.path());
    ASSERT_TRUE(frames);
    decoded = frames->rgb;
  } else {
    const auto frames = zoetra::testing::ffmpeg_frames(out, width, height, dir_.path());
    ASSERT_TRUE(frames);
    decoded = *frames;
  }
  ASSERT_EQ(decoded.size(), std::size_t{kPictures});
  for (std::size_t k = 0; k < decoded.size(); ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    ASSERT_EQ(decoded[k].size(), std::size_t(width) * std::size_t(height) * 3);
    const ExactPicture exact = area_resize(sources[k], width, height);
    EXPECT_EQ(wrong_components(exact, decoded[k], width, 0, 0,
                               c.format == "gif" ? through_fifteen_bits : as_stored),
              0);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, AspectExport,
                         ::testing::Values(ExportCase{"gif", "auto", 1},
                                           ExportCase{"webp", "4:3", 1},
                                           ExportCase{"apng", "auto", 1},
                                           ExportCase{"webp", "auto", 2},
                                           ExportCase{"gif", "4:3", 3}));

// A video keeps every pixel of the picture and says how wide a pixel is.
TEST_F(AspectTest, VideosCarryThePixelsShape) {
  if (!testing::kExportBuilt) GTEST_SKIP() << "zoetra-view was built without export";
  if (!zoetra::testing::have_ffmpeg()) GTEST_SKIP() << "FFmpeg missing";
  for (const std::string format : {"mp4", "webm"}) {
    SCOPED_TRACE(format);
    const auto out = dir_ / ("out." + format);
    const auto result = run({"export", file_.string(), out.string(), "--aspect", "auto"});
    ASSERT_EQ(result.status, kExitOk) << result.err;
    EXPECT_NE(result.out.find("320 x 200 (pixels 5:6, shown 4:3)"), std::string::npos)
        << result.out;
    const auto probe = zoetra::testing::output_of(
        "ffprobe -v error -select_streams v:0 -show_entries "
        "stream=width,height,sample_aspect_ratio,display_aspect_ratio -of default=nw=1 " +
        zoetra::testing::quoted(out));
    ASSERT_TRUE(probe);
    EXPECT_NE(probe->find("width=320\nheight=200\n"), std::string::npos) << *probe;
    if (format == "mp4") {
      EXPECT_NE(probe->find("sample_aspect_ratio=5:6\ndisplay_aspect_ratio=4:3\n"),
                std::string::npos)
          << *probe;
    } else {
      // The container counts the shape in whole display pixels: 320 x 5/6
      // is 266.67, held as 267.
      EXPECT_NE(probe->find("display_aspect_ratio=267:200\n"), std::string::npos) << *probe;
    }
  }
}

// Each thumbnail is the picture at 4:3 shrunk in one step: 80 x 60 at
// --scale 4, in a column of cells 60 + 9 label pixels high, 4 apart.
TEST_F(AspectTest, SheetThumbnailsAreDrawnAtFourThirds) {
  const auto sheet = dir_ / "sheet.png";
  const auto result =
      run({"sheet", file_.string(), sheet.string(), "--aspect", "auto", "--columns", "1"});
  ASSERT_EQ(result.status, kExitOk) << result.err;
  const testing::Png png = testing::read_png(sheet);
  ASSERT_TRUE(png.ok);
  ASSERT_EQ(png.width, 8u + 80u);
  ASSERT_EQ(png.height, 8u + 4 * 69 + 3 * 4);
  const auto sources = extracted(file_, dir_);
  for (std::size_t k = 0; k < sources.size(); ++k) {
    SCOPED_TRACE("thumbnail " + std::to_string(k));
    EXPECT_EQ(wrong_components(area_resize(sources[k], 80, 60), png.rgb, int(png.width), 4,
                               4 + int(k) * (69 + 4), as_stored),
              0);
  }
}

// 1:1 is the default, and auto leaves square pixels square: the same bytes.
TEST_F(AspectTest, SquarePixelsKeepTheirPictures) {
  const std::vector<std::uint8_t> own = [] {
    auto canvas = testing::blank_canvas();
    for (std::size_t i = 0; i < canvas->pixels.size(); ++i) {
      canvas->pixels[i] = static_cast<HiColor>(i * 2654435761u >> 17);
    }
    return *anim::encode_animation({canvas.get()}, {.speed = 40});
  }();
  const auto own_file = dir_ / "OWN.FLI";
  testing::write_file(own_file, own);
  const auto made = [&](const std::filesystem::path& file, const std::string& out,
                        const std::vector<std::string>& options) {
    std::vector<std::string> args = {out.ends_with(".png") ? "sheet" : "export", file.string(),
                                     (dir_ / out).string()};
    args.insert(args.end(), options.begin(), options.end());
    const auto result = run(args);
    EXPECT_EQ(result.status, kExitOk) << result.err;
    return testing::read_file(dir_ / out);
  };
  EXPECT_EQ(made(file_, "a.png", {}), made(file_, "b.png", {"--aspect", "1:1"}));
  EXPECT_EQ(made(own_file, "c.png", {}), made(own_file, "d.png", {"--aspect=auto"}));
  if (testing::kExportBuilt) {
    EXPECT_EQ(made(file_, "a.webp", {}), made(file_, "b.webp", {"--aspect", "1:1"}));
    EXPECT_EQ(made(own_file, "c.webp", {}), made(own_file, "d.webp", {"--aspect", "auto"}));
  }
}

TEST_F(AspectTest, InfoSaysTheLikelyAspect) {
  const auto fli = run({"info", file_.string()});
  ASSERT_EQ(fli.status, kExitOk) << fli.err;
  EXPECT_NE(fli.out.find("geometry    320 x 200, 8 bits per pixel\n"
                         "aspect      4:3 likely, pixels 5:6 (a size drawn for 4:3 screens)\n\n"),
            std::string::npos)
      << fli.out;
  const auto flc_file = dir_ / "SMALL.FLC";
  const flic::Indices picture(64 * 40, 1);
  testing::write_file(flc_file, flic::file({flic::Member::flc, 64, 40, 1, 40},
                                           {flic::frame({flic::brun(64, 40, picture)}),
                                            flic::frame({flic::lc(64, 40, picture, picture)})}));
  const auto flc = run({"info", flc_file.string()});
  ASSERT_EQ(flc.status, kExitOk) << flc.err;
  EXPECT_NE(flc.out.find("\naspect      1:1 likely, square pixels\n\n"), std::string::npos)
      << flc.out;
}

TEST(Aspect, UnknownAspectIsAWrongCommandLine) {
  for (const std::vector<std::string>& line : {std::vector<std::string>{"sheet", "a.fli", "b.png"},
                                               {"play", "a.fli"},
                                               {"export", "a.fli", "b.gif"}}) {
    SCOPED_TRACE(line.front());
    std::vector<std::string> args = line;
    args.insert(args.end(), {"--aspect", "16:9"});
    const auto result = run(args);
    EXPECT_EQ(result.status, kExitUsage);
    EXPECT_NE(result.err.find("unknown aspect '16:9' (4:3, 1:1 or auto)"), std::string::npos)
        << result.err;
  }
}

}  // namespace
}  // namespace zoetra::view
