// The built converter over pictures written by other programs: PNG of every
// kind against Targa of the same pixels, pictures scaled to fit against an
// independent scaler, and composition over a background.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "anim/reader.h"
#include "common/canvas.h"
#include "common/pixel.h"
#include "tests/support/program.h"
#include "tests/support/reference_decoders.h"
#include "tests/support/scratch_dir.h"
#include "tools/targa_file.h"

namespace zoetra::driver {
namespace {

namespace fs = std::filesystem;
using testing::Outcome;
using testing::output_of;
using testing::python;
using testing::read_file;
using testing::run_program;
using testing::ScratchDir;

bool have_writers() {
  return output_of(python() +
                   " -c 'import PIL' 2>/dev/null && /usr/bin/convert -version "
                   ">/dev/null 2>&1")
      .has_value();
}

std::string script(const std::string& name) {
  return std::string(ZOETRA_TEST_DATA_DIR) + "/scripts/" + name;
}

// A command line of the words given, each but the first in single quotes.
// Appended, not added up: GCC 12 -Wrestrict.
std::string command(std::initializer_list<std::string> words) {
  std::string line;
  for (const std::string& word : words) {
    if (line.empty()) {
      line = word;
      continue;
    }
    line.append(" '");
    line.append(word);
    line.append("'");
  }
  return line;
}

Outcome convert(const fs::path& folder, std::vector<std::string> arguments) {
  return run_program({.path = ZOETRA_PROGRAM, .args = std::move(arguments), .folder = folder});
}

TEST(Pictures, PngOfEveryKindMakesTheAnimationOfTheSameTarga) {
  if (!have_writers()) GTEST_SKIP() << "needs Pillow and ImageMagick";
  ScratchDir dir;
  const auto cases = output_of(command({python(), script("png_kinds.py"), dir.path().string()}));
  ASSERT_TRUE(cases.has_value());
  std::istringstream lines(*cases);
  std::string name;
  int dithers = 0;
  int count = 0;
  while (lines >> name >> dithers) {
    ++count;
    // The error diffusion too, for the kinds it reaches; the others come
    // out as without it, like their Targa kinds.
    for (const bool dither : {false, true}) {
      std::vector<std::string> options;
      if (dither) options.push_back("/dither");
      std::vector<std::string> png_run = {name + "/png/f*.png", name + "/p"};
      std::vector<std::string> tga_run = {name + "/tga/f*", name + "/t"};
      png_run.insert(png_run.end(), options.begin(), options.end());
      tga_run.insert(tga_run.end(), options.begin(), options.end());
      const Outcome png = convert(dir.path(), png_run);
      const Outcome tga = convert(dir.path(), tga_run);
      ASSERT_EQ(png.status, 0) << name << png.describe();
      ASSERT_EQ(tga.status, 0) << name << tga.describe();
      const auto made = read_file(dir.path() / name / "P.FLI");
      EXPECT_FALSE(made.empty());
      EXPECT_EQ(made, read_file(dir.path() / name / "T.FLI"))
          << name << (dither ? " with /dither" : "");
    }
  }
  EXPECT_EQ(count, 17) << "every case the script writes";
}

// The key frame of an animation as 640 x 480 x 3 bytes of 5-bit levels (red,
// green, blue), for the reference scripts.
std::vector<std::uint8_t> key_frame_levels(const fs::path& animation) {
  const auto file = read_file(animation);
  std::vector<std::uint8_t> levels;
  anim::walk_animation(file, [&](const anim::FrameImage& picture, const anim::FrameInfo&) {
    for (const HiColor p : picture.words()) {
      levels.push_back(static_cast<std::uint8_t>(red_of(p)));
      levels.push_back(static_cast<std::uint8_t>(green_of(p)));
      levels.push_back(static_cast<std::uint8_t>(blue_of(p)));
    }
    return false;  // the key frame alone
  });
  return levels;
}

struct Agreement {
  long pixels = 0;
  long within_one = 0;
  long worst = -1;
  long bars_wrong = -1;
};

Agreement compare_with_reference(const fs::path& source, const fs::path& animation,
                                 const std::string& background = "000000") {
  const fs::path raw = animation.string() + ".raw";
  testing::write_file(raw, key_frame_levels(animation));
  const auto said = output_of(command({python(), script("fit_reference.py"), "compare",
                                       source.string(), raw.string(), background}));
  Agreement a;
  if (!said) return a;
  std::istringstream words(*said);
  std::string label;
  words >> label >> a.pixels >> label >> a.within_one >> label >> a.worst >> label >> a.bars_wrong;
  return a;
}

TEST(Pictures, FitAgreesWithAnIndependentAreaAverage) {
  if (!have_writers()) GTEST_SKIP() << "needs Pillow";
  ScratchDir dir;
  const struct {
    int width, height;
    const char* shape;
  } cases[] = {
      {1920, 1080, "letterbox, a third"},
      {800, 600, "four fifths"},
      {4000, 3000, "a large picture"},
      {320, 240, "doubled exactly"},
      {300, 700, "pillarbox"},
      {400, 300, "enlarged by 1.6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    std::string size = std::to_string(c.width);
    size.append("x");
    size.append(std::to_string(c.height));
    const fs::path source = dir.path() / ("p" + size + ".png");
    ASSERT_TRUE(output_of(command({python(), script("fit_reference.py"), "make", source.string(),
                                   std::to_string(c.width), std::to_string(c.height)})));
    const Outcome made = convert(dir.path(), {source.filename().string(), "out" + size, "--fit"});
    ASSERT_EQ(made.status, 0) << made.describe();
    std::string made_name = "OUT" + size + ".FLI";  // in capitals
    made_name[made_name.find('x')] = 'X';
    const Agreement a = compare_with_reference(source, dir.path() / made_name);
    ASSERT_GT(a.pixels, 0);
    EXPECT_EQ(a.bars_wrong, 0);
    // Float sums land on the other side of a level now and then; never
    // further.
    EXPECT_LE(a.worst, 1);
    EXPECT_GE(a.within_one, a.pixels * 999 / 1000);
  }
}

// Pixels with alpha composed over the background colour, in a PNG and in a
// 32-bit Targa of the same pixels: out = (a * v + (255 - a) * under) / 255,
// rounded, on the stored 8-bit values, then the 5 bits kept.
TEST(Pictures, AlphaComposedOverTheBackground) {
  if (!have_writers()) GTEST_SKIP() << "needs Pillow";
  ScratchDir dir;
  // Blue 25 % opaque, white transparent, and a spread of values and alphas.
  const std::vector<std::array<int, 4>> rgba = {
      {0, 0, 255, 64},  {255, 255, 255, 0}, {255, 255, 255, 255}, {200, 100, 50, 128},
      {10, 250, 90, 1}, {90, 10, 250, 254}, {128, 128, 128, 191}, {0, 0, 0, 0},
  };
  std::string pixels;
  for (const auto& p : rgba) {
    for (const int v : p) pixels += std::to_string(v) + ",";
  }
  const std::string write = "from PIL import Image; import sys; v = [" + pixels +
                            "]; im = Image.frombytes(\"RGBA\", (" + std::to_string(rgba.size()) +
                            ", 1), bytes(v)); im.save(sys.argv[1] + \"/a.png\"); "
                            "im.save(sys.argv[1] + \"/t.tga\", orientation=1)";
  ASSERT_TRUE(output_of(command({python(), "-c", write, dir.path().string()})));
  const struct {
    const char* option;
    std::array<int, 3> under;  // red, green, blue
  } backgrounds[] = {{"--background=000000", {0, 0, 0}},
                     {"--background=FFFFFF", {255, 255, 255}},
                     {"--background=3366cc", {0x33, 0x66, 0xCC}},
                     {"--background=#CC6633", {0xCC, 0x66, 0x33}}};
  for (const auto& b : backgrounds) {
    SCOPED_TRACE(b.option);
    for (const char* picture : {"a.png", "t.tga"}) {
      ASSERT_EQ(convert(dir.path(), {picture, "out", b.option}).status, 0) << picture;
      const std::vector<std::uint8_t> levels = key_frame_levels(dir.path() / "OUT.FLI");
      ASSERT_EQ(levels.size(), std::size_t{kCanvasWidth} * kCanvasHeight * 3);
      // One row of 8 pixels: centred at column 316, row 239.
      for (std::size_t i = 0; i < rgba.size(); ++i) {
        const std::size_t at = (std::size_t{239} * kCanvasWidth + 316 + i) * 3;
        for (std::size_t c = 0; c < 3; ++c) {
          const int a = rgba[i][3];
          const int expected = (a * rgba[i][c] + (255 - a) * b.under[c] + 127) / 255;
          EXPECT_EQ(levels[at + c], expected >> 3) << picture << " pixel " << i << " part " << c;
        }
      }
    }
  }
  // Without the option, alpha is ignored: the transparent white is white.
  ASSERT_EQ(convert(dir.path(), {"a.png", "out"}).status, 0);
  const std::vector<std::uint8_t> plain = key_frame_levels(dir.path() / "OUT.FLI");
  ASSERT_FALSE(plain.empty());
  EXPECT_EQ(plain[(std::size_t{239} * kCanvasWidth + 317) * 3], 31);
}

TEST(Pictures, FramesInTheOrderOfTheirNumbers) {
  ScratchDir dir;
  // frame1, frame2, frame10, frame11: by bytes 1, 10, 11, 2.
  const int numbers[] = {2, 10, 1, 11};
  for (const int n : numbers) {
    testing::write_file(dir.path() / ("frame" + std::to_string(n) + ".tga"),
                        testing::solid_targa(8, 8, static_cast<HiColor>(n)));
  }
  const auto reading = [](std::initializer_list<int> order) {
    std::string lines;
    for (const int n : order) {
      lines.append("Reading frame");
      lines.append(std::to_string(n));
      lines.append(".tga compressing... \n");
    }
    return lines;
  };
  const Outcome bytes = convert(dir.path(), {"frame*", "out"});
  EXPECT_EQ(bytes.status, 0);
  EXPECT_NE(bytes.out.find(reading({1, 10, 11, 2, 1})), std::string::npos) << bytes.out;
  const std::string warning =
      "Warning: the frame numbers have different widths, so frame11.tga comes before "
      "frame2.tga; --sort=number puts them in number order.\n";
  // Before the run, and again after its closing line, which the progress
  // lines would otherwise have scrolled it away from.
  EXPECT_EQ(bytes.err, warning + warning);
  const Outcome quiet = convert(dir.path(), {"frame*", "out", "--quiet"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, warning);
  const Outcome by_number = convert(dir.path(), {"frame*", "out", "--sort=number"});
  EXPECT_EQ(by_number.status, 0);
  EXPECT_NE(by_number.out.find(reading({1, 2, 10, 11, 1})), std::string::npos) << by_number.out;
  EXPECT_EQ(by_number.err, "");
  // Numbers of one width: no warning.
  ScratchDir even;
  for (const char* name : {"f01.tga", "f02.tga", "f10.tga"}) {
    testing::write_file(even.path() / name, testing::solid_targa(8, 8, 1));
  }
  EXPECT_EQ(convert(even.path(), {"f*", "out"}).err, "");
}

// Pictures the run refuses: statuses as for Targa, the reason for a size.
TEST(Pictures, RefusedPicturesSayWhy) {
  if (!have_writers()) GTEST_SKIP() << "needs Pillow";
  ScratchDir dir;
  const std::string write =
      "from PIL import Image; import sys; d = sys.argv[1]; "
      "Image.new(\"RGB\", (1920, 1080), (9, 99, 199)).save(d + \"/wide.png\"); "
      "Image.new(\"RGB\", (64, 48), (1, 2, 3)).save(d + \"/cut.png\"); "
      "Image.new(\"RGB\", (64, 48), (1, 2, 3)).save(d + \"/tga.png\", format=\"TGA\")";
  ASSERT_TRUE(output_of(command({python(), "-c", write, dir.path().string()})));
  std::vector<std::uint8_t> cut = read_file(dir.path() / "cut.png");
  cut.resize(cut.size() - 20);  // into the compressed data
  testing::write_file(dir.path() / "cut.png", cut);
  std::vector<std::uint8_t> damaged = read_file(dir.path() / "wide.png");
  damaged[40] ^= 0x10;  // past IHDR: a chunk that fails its checksum
  testing::write_file(dir.path() / "crc.png", damaged);
  testing::write_file(dir.path() / "text.png", std::vector<std::uint8_t>(100, 'x'));
  testing::write_file(dir.path() / "big.tga", testing::solid_targa(1025, 2, 7));
  const std::string over = ": pictures over 1024 x 1024 are read with --fit)\n";
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string err;
  } cases[] = {
      {{"wide.png", "out"}, 1, "\nUnknown file type.\n(wide.png is 1920 x 1080" + over},
      {{"big.tga", "out"}, 1, "\nUnknown file type.\n(big.tga is 1025 x 2" + over},
      {{"wide.png", "out", "--fit"}, 0, ""},
      {{"big.tga", "out", "--fit"}, 0, ""},
      {{"cut.png", "out"}, 1, "\nCan't read file.\n"},
      {{"crc.png", "out", "--fit"}, 1, "\nCan't read file.\n"},
      {{"text.png", "out"}, 1, "\nUnknown file type.\n"},
      // The kind is known by the contents, not the name.
      {{"tga.png", "out"}, 0, ""},
  };
  for (const auto& c : cases) {
    const Outcome r = convert(dir.path(), c.arguments);
    EXPECT_EQ(r.status, c.status) << c.arguments[0] << r.describe();
    EXPECT_EQ(r.err, c.err) << c.arguments[0];
  }
}

// A real renderer's frames, made small at test time: one of the example
// animations as PNG, as Targa and as PNG with alpha.
TEST(Pictures, RendererFramesOfEveryKind) {
  const fs::path scene = "/usr/share/doc/povray/examples/animations/ambient/ambient.pov";
  if (!fs::exists("/usr/bin/povray") || !fs::exists(scene) || !have_writers()) {
    GTEST_SKIP() << "needs povray, povray-examples and Pillow (tools/setup.sh installs them)";
  }
  ScratchDir dir;
  fs::copy_file(scene, dir.path() / "ambient.pov");
  const auto render = [&](const std::string& format, const std::string& out) {
    return output_of("cd '" + dir.path().string() +
                     "' && povray -D +Iambient.pov +W200 +H150 +KFI1 +KFF8 +KI0 +KF1 " + format +
                     " +O" + out + " +WT2 -GA >/dev/null 2>&1")
        .has_value();
  };
  ASSERT_TRUE(render("+FN", "frame.png"));
  ASSERT_TRUE(render("+FT", "frame.tga"));
  ASSERT_TRUE(render("+FN +UA", "alpha.png"));

  // The renderer's PNG and Targa of the same frames make the same file.
  const Outcome png = convert(dir.path(), {"frame*.png", "png"});
  const Outcome tga = convert(dir.path(), {"frame*.tga", "tga"});
  ASSERT_EQ(png.status, 0) << png.describe();
  ASSERT_EQ(tga.status, 0) << tga.describe();
  EXPECT_NE(png.out.find("Wrote PNG.FLI: 9 frames"), std::string::npos) << png.out;
  EXPECT_EQ(read_file(dir.path() / "PNG.FLI"), read_file(dir.path() / "TGA.FLI"));

  // Scaled to fit by 3.2, against the independent average.
  ASSERT_EQ(convert(dir.path(), {"frame*.png", "fit", "--fit"}).status, 0);
  const Agreement a = compare_with_reference(dir.path() / "frame1.png", dir.path() / "FIT.FLI");
  ASSERT_GT(a.pixels, 0);
  EXPECT_EQ(a.bars_wrong, 0);
  EXPECT_LE(a.worst, 1);
  EXPECT_GE(a.within_one, a.pixels * 999 / 1000);

  // Where the scene leaves the picture transparent, the background shows.
  const auto clear =
      output_of(command({python(), "-c",
                         "from PIL import Image; import sys; im = Image.open(sys.argv[1]); "
                         "print(next(x + 200 * y for y in range(150) for x in range(200) "
                         "if im.getpixel((x, y))[3] == 0))",
                         (dir.path() / "alpha1.png").string()}));
  ASSERT_TRUE(clear.has_value()) << "the scene has a transparent part";
  const int at = std::stoi(*clear);
  ASSERT_EQ(convert(dir.path(), {"alpha*.png", "alpha", "--background=336699"}).status, 0);
  const std::vector<std::uint8_t> levels = key_frame_levels(dir.path() / "ALPHA.FLI");
  ASSERT_FALSE(levels.empty());
  // 200 x 150 centred at column 220, row 165.
  const std::size_t pixel =
      std::size_t(165 + at / 200) * kCanvasWidth + std::size_t(220 + at % 200);
  EXPECT_EQ(levels[pixel * 3], 0x33 >> 3);
  EXPECT_EQ(levels[pixel * 3 + 1], 0x66 >> 3);
  EXPECT_EQ(levels[pixel * 3 + 2], 0x99 >> 3);
}

}  // namespace
}  // namespace zoetra::driver
