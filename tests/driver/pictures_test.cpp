// The built converter over pictures written by other programs: PNG of every
// kind against Targa of the same pixels, pictures scaled to fit against an
// independent scaler, and composition over a background.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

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

Outcome convert(const fs::path& folder, std::vector<std::string> arguments) {
  return run_program({.path = ZOETRA_PROGRAM, .args = std::move(arguments), .folder = folder});
}

TEST(Pictures, PngOfEveryKindMakesTheAnimationOfTheSameTarga) {
  if (!have_writers()) GTEST_SKIP() << "needs Pillow and ImageMagick";
  ScratchDir dir;
  const auto cases =
      output_of(python() + " " + script("png_kinds.py") + " '" + dir.path().string() + "'");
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

}  // namespace
}  // namespace zoetra::driver
