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
#include "tests/support/scratch_dir.h"

namespace zoetra::driver {
namespace {

namespace fs = std::filesystem;
using testing::Outcome;
using testing::read_file;
using testing::run_program;
using testing::ScratchDir;

std::string python() {
  // Pillow comes with the system's Python.
  return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

// Runs a command; its standard output, or nothing when it failed.
std::optional<std::string> output_of(const std::string& command) {
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  std::array<char, 4096> buffer{};
  for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) {
    out.append(buffer.data(), got);
  }
  if (::pclose(pipe) != 0) return std::nullopt;
  return out;
}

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
  anim::walk_animation(file, [&](const anim::Picture& picture, const anim::FrameInfo&) {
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

}  // namespace
}  // namespace zoetra::driver
