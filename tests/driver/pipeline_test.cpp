// The pipelined run must give what the plain loop gives, byte for byte: the
// same file, the same console output and the same way of ending, also when
// a picture fails part way through.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "anim/reader.h"
#include "common/canvas.h"
#include "common/pixel.h"
#include "driver/batch.h"
#include "driver/console.h"
#include "driver/options.h"
#include "picture/picture.h"
#include "targa/targa_writer.h"
#include "tests/support/console_capture.h"
#include "tests/support/fake_machine.h"
#include "tests/support/png_file.h"
#include "tests/support/scratch_dir.h"
#include "tools/scene.h"
#include "tools/targa_file.h"

namespace zoetra::driver {
namespace {

namespace fs = std::filesystem;

using zoetra::testing::console_of;
using zoetra::testing::read_file;
using zoetra::testing::ScratchDir;
using zoetra::testing::write_file;

// "F03.TGA" for 3.
std::string picture_name(std::size_t index) {
  char name[32];
  std::snprintf(name, sizeof name, "F%02d.TGA", static_cast<int>(index));
  return name;
}

// How a picture is stored: raw 24-bit, raw 16-bit, run-length 24- and
// 32-bit, 8-bit colour-mapped (raw and run-length), and 8-bit RGB PNG
// (under the same names: the kind is known by the contents).
enum class Kind { bgr24, hicolor16, rle24, bgr32, rle32, mapped8, rle_mapped8, png24 };

struct Picture {
  int width = kCanvasWidth;
  int height = kCanvasHeight;
  Kind kind = Kind::bgr24;
  bool noisy = false;
};

// The picture `bgr` in one of the kinds the Targa writer does not write.
std::vector<std::uint8_t> stored_as(Kind kind, int width, int height,
                                    const std::vector<std::uint8_t>& bgr) {
  const bool mapped = kind == Kind::mapped8 || kind == Kind::rle_mapped8;
  const bool rle = kind == Kind::rle24 || kind == Kind::rle32 || kind == Kind::rle_mapped8;
  const std::size_t bytes = mapped ? 1 : (kind == Kind::rle24 ? 3 : 4);
  testing::TargaFile t;
  t.width = static_cast<std::uint16_t>(width);
  t.height = static_cast<std::uint16_t>(height);
  t.depth = static_cast<std::uint8_t>(bytes * 8);
  t.image_type = static_cast<std::uint8_t>((mapped ? 1 : 2) + (rle ? 8 : 0));
  if (mapped) {
    // 3 bits of red and green, 2 of blue, each entry a 24-bit colour.
    t.colour_map_type = 1;
    t.colour_map_length = 256;
    t.entry_bits = 24;
    for (int k = 0; k < 256; ++k) {
      t.colour_map.insert(t.colour_map.end(), {static_cast<std::uint8_t>((k & 3) << 6 | 0x20),
                                               static_cast<std::uint8_t>((k >> 2 & 7) << 5 | 0x10),
                                               static_cast<std::uint8_t>((k >> 5) << 5 | 0x10)});
    }
  }
  std::vector<std::uint8_t> pixels;
  for (std::size_t i = 0; i + 2 < bgr.size(); i += 3) {
    if (mapped) {
      pixels.push_back(
          static_cast<std::uint8_t>((bgr[i + 2] >> 5) << 5 | (bgr[i + 1] >> 5) << 2 | bgr[i] >> 6));
    } else {
      pixels.insert(pixels.end(), bgr.begin() + static_cast<std::ptrdiff_t>(i),
                    bgr.begin() + static_cast<std::ptrdiff_t>(i + 3));
      if (bytes == 4) pixels.push_back(static_cast<std::uint8_t>(i * 7));  // alpha
    }
  }
  t.pixels = rle ? testing::run_length_code(pixels, bytes) : pixels;
  return t.bytes();
}

// The moving ball of the shared scene at the picture's size; with `noisy`,
// fresh noise in every pixel, so that nearly every pixel changes between
// frames.
std::vector<std::uint8_t> picture_file(const Picture& p, int index) {
  scene::Look look = scene::kBench;
  look.picture = {p.width, p.height};
  look.orbit_x = p.width * 0.36;
  look.orbit_y = p.height / 3.0;
  look.radius = std::max(2.0, std::min(p.width, p.height) / 8.0);
  const std::vector<std::uint8_t> bgr = scene::draw(look, index, 12, p.noisy);
  if (p.kind == Kind::bgr24) return targa::encode_targa_bgr24(p.width, p.height, bgr);
  if (p.kind == Kind::png24)
    return zoetra::testing::png_file(p.width, p.height, PNG_FORMAT_BGR, bgr);
  std::vector<HiColor> words(bgr.size() / 3);
  for (std::size_t i = 0; i < words.size(); ++i) {
    // Bit 15 kept from 16-bit files: set on every other row.
    const bool even_row = i / static_cast<std::size_t>(p.width) % 2 == 0;
    words[i] = static_cast<HiColor>(hicolor_from_bgr(bgr[3 * i], bgr[3 * i + 1], bgr[3 * i + 2]) |
                                    (even_row ? 0x8000 : 0));
  }
  switch (p.kind) {
    case Kind::hicolor16:
      return targa::encode_targa_hicolor(p.width, p.height, words);
    default:
      return stored_as(p.kind, p.width, p.height, bgr);
  }
}

struct Run {
  std::optional<Error> error;
  std::string console;
  std::vector<std::uint8_t> file;
};

// The plain loop where one processor is free; the pipeline with as many
// decoding threads as it ever uses where many are.
enum class RunMode { plain, pipelined };

Run run_mode(const fs::path& dir, const Options& base, const fs::path& output, RunMode mode) {
  Options options = base;
  options.input_pattern = (dir / "F*.TGA").string();
  options.output_name = output.is_absolute() ? output.string() : (dir / output).string();
  // Each run starts without an earlier file, so that what the two runs leave
  // can be compared.
  if (fs::is_regular_file(options.output_name)) fs::remove(options.output_name);
  Run run;
  run.console = console_of([&](Console& console) {
    zoetra::testing::FakeMachine machine;
    machine.free_processors(mode == RunMode::plain ? 1 : 64);
    if (const Result<void> ran = run_batch(options, console, machine); !ran) {
      run.error = ran.error();
      // The two runs write files of their own names.
      if (run.error->path == options.output_name) run.error->path = "OUT";
    }
  });
  if (fs::is_regular_file(options.output_name)) run.file = read_file(options.output_name);
  return run;
}

// Returns the plain loop's run.
Run expect_same_runs(const fs::path& dir, const Options& options,
                     const fs::path& plain_output = "PLAIN.FLI",
                     const fs::path& fast_output = "FAST.FLI") {
  const Run plain = run_mode(dir, options, plain_output, RunMode::plain);
  // Twice, so that a race has more than one chance to show.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const Run fast = run_mode(dir, options, fast_output, RunMode::pipelined);
    EXPECT_EQ(fast.error, plain.error);
    // The closing line names its own file.
    std::string console = fast.console;
    const std::string fast_name = fast_output.filename().string();
    if (const auto at = console.rfind(fast_name); at != std::string::npos) {
      console.replace(at, fast_name.size(), plain_output.filename().string());
    }
    EXPECT_EQ(console, plain.console);
    EXPECT_EQ(fast.file.size(), plain.file.size());
    EXPECT_TRUE(fast.file == plain.file) << "the files differ";
  }
  return plain;
}

struct Case {
  const char* name;
  std::vector<Picture> pictures;
  bool ping_pong = false;
  bool dither = false;
  bool fit = false;
  bool background = false;
};

const Picture kFull{};
const Picture kNoisy{kCanvasWidth, kCanvasHeight, Kind::bgr24, true};

std::vector<Case> cases() {
  return {
      {"MovingShape", {kFull, kFull, kFull, kFull, kFull, kFull}},
      {"OnePicture", {kFull}},
      {"TwoPicturesPingPong", {kFull, kFull}, true},
      // Smaller pictures leave the picture of two frames before around them;
      // larger ones are cut.
      {"SmallerPicturesPingPong",
       {kFull, {320, 200}, {101, 77}, {1, 1}, {1024, 600}, {639, 480}, {640, 479}, kFull},
       true},
      {"Dithered", {kFull, {320, 200}, kFull, {200, 480}, kFull}, true, true},
      {"SixteenBit",
       {{640, 480, Kind::hicolor16},
        {300, 300, Kind::hicolor16},
        kFull,
        {640, 480, Kind::hicolor16}},
       true},
      // Frames as large as key frames.
      {"Noisy", {kNoisy, kNoisy, {500, 400, Kind::bgr24, true}, kNoisy, kFull, kNoisy}, true},
      {"RunLength",
       {{640, 480, Kind::rle24},
        {300, 200, Kind::rle24},
        {640, 480, Kind::rle24, true},
        {1024, 700, Kind::rle24},
        {640, 480, Kind::rle24},
        {33, 480, Kind::rle24}},
       true},
      {"RunLengthDithered",
       {{640, 480, Kind::rle24},
        {320, 240, Kind::rle32},
        {640, 480, Kind::rle24, true},
        {640, 480, Kind::rle32},
        {101, 99, Kind::rle24}},
       true,
       true},
      {"EveryKind",
       {{640, 480, Kind::bgr32},
        {640, 480, Kind::mapped8},
        {640, 480, Kind::rle_mapped8},
        {640, 480, Kind::rle32},
        {640, 480, Kind::hicolor16},
        {200, 100, Kind::mapped8},
        {640, 480, Kind::rle24},
        {640, 480, Kind::bgr24, true},
        {1, 1, Kind::rle32}}},
      {"EveryKindDithered",
       {{640, 480, Kind::bgr32},
        {640, 480, Kind::mapped8},
        {640, 480, Kind::rle32, true},
        {700, 500, Kind::bgr32},
        {640, 480, Kind::bgr24},
        {640, 480, Kind::rle_mapped8}},
       false,
       true},
      // PNG pictures, drawn row by row in the decoding threads.
      {"Png",
       {{640, 480, Kind::png24},
        {320, 200, Kind::png24},
        {1024, 700, Kind::png24, true},
        {640, 480, Kind::bgr24},
        {101, 77, Kind::png24}},
       true},
      {"PngDithered", {{640, 480, Kind::png24, true}, {300, 200, Kind::png24}, kFull}, false, true},
      // Scaled to fit (whole factors, the filter both ways, bars) and
      // composed over a background.
      {"Fit",
       {{1280, 720, Kind::png24},
        {320, 240, Kind::png24},
        {300, 700, Kind::rle24},
        {800, 600, Kind::bgr32},
        kFull,
        {400, 300, Kind::rle_mapped8}},
       true,
       false,
       true},
      {"FitDitheredOverABackground",
       {{800, 600, Kind::rle32}, {1280, 720, Kind::png24}, {160, 100, Kind::bgr32}},
       false,
       true,
       true,
       true},
      // More pictures than the ring has canvases, each smaller than the last.
      {"ManyShrinking",
       {kFull,
        {600, 460},
        {560, 440},
        {520, 420},
        {480, 400},
        {440, 380},
        {400, 360},
        {360, 340},
        {320, 320},
        {280, 300},
        {240, 280},
        {200, 260}},
       true},
  };
}

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

class SameAsPlainLoop : public ::testing::TestWithParam<Case> {};

TEST_P(SameAsPlainLoop, FileConsoleAndEnd) {
  const ScratchDir dir;
  const Case& c = GetParam();
  for (std::size_t i = 0; i < c.pictures.size(); ++i) {
    write_file(dir.path() / picture_name(i), picture_file(c.pictures[i], static_cast<int>(i)));
  }
  Options options;
  options.ping_pong = c.ping_pong;
  options.dither = c.dither;
  options.fit = c.fit;
  if (c.background) options.background = picture::Rgb{0x20, 0x90, 0xF0};
  options.speed = 7;
  const auto plain = expect_same_runs(dir.path(), options);
  EXPECT_EQ(plain.error, std::nullopt) << plain.console;
}

INSTANTIATE_TEST_SUITE_P(Sequences, SameAsPlainLoop, ::testing::ValuesIn(cases()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A picture that cannot be loaded ends both runs at the same frame, with the
// same message and the same frames kept in the file.
TEST(SameAsPlainLoopOnFailure, PictureThatDoesNotLoad) {
  struct Damage {
    const char* name;
    std::size_t at;    // which picture
    std::size_t keep;  // bytes kept of it; 0 removes the file
    bool unknown_type;
    bool run_length = false;  // every picture run-length coded, drawn as it is read
  };
  const Damage damages[] = {
      {"FirstMissing", 0, 0, false},
      {"ThirdCut", 2, 1000, false},
      {"FifthUnknownType", 4, 18, true},
      {"SecondCutPingPong", 1, 5000, false},
      // Several pictures ahead are being read when it fails.
      {"NinthCutInItsRows", 8, 300'000, false},
      {"FourthRunLengthCutPastItsFirstPiece", 3, 400'000, false, true},
      {"SixthRunLengthCutInItsFirstPiece", 5, 150'000, false, true},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    const ScratchDir dir;
    for (int i = 0; i < 9; ++i) {
      const Picture picture = damage.run_length ? Picture{640, 480, Kind::rle24, true}
                              : i % 2 == 0      ? kFull
                                                : Picture{320, 240};
      auto bytes = picture_file(picture, i);
      if (static_cast<std::size_t>(i) == damage.at) {
        if (damage.keep == 0) continue;
        bytes.resize(damage.keep);
        if (damage.unknown_type) bytes[2] = 7;
      }
      write_file(dir.path() / picture_name(static_cast<std::size_t>(i)), bytes);
    }
    Options options;
    options.ping_pong = damage.at == 1;
    const auto plain = expect_same_runs(dir.path(), options);
    // The picture that failed is named before its message.
    if (damage.keep > 0) {
      const std::string name = (dir.path() / picture_name(damage.at)).string();
      EXPECT_TRUE(plain.console.ends_with("Reading " + name + " ")) << plain.console;
    }
  }
}

// A picture larger than the canvas, read without --fit, is cut to it: a
// warning says so once, after the line of the first such picture, in both
// loops; with --fit nothing is cut.
TEST(SameAsPlainLoop, PictureCutToTheCanvasIsWarnedOfOnce) {
  const ScratchDir dir;
  const Picture pictures[] = {{320, 240}, {800, 600}, {1024, 768}, kFull, {700, 300}};
  for (std::size_t i = 0; i < std::size(pictures); ++i) {
    write_file(dir.path() / picture_name(i), picture_file(pictures[i], static_cast<int>(i)));
  }
  const std::string warning =
      "Warning: 800 x 600 is larger than the 640 x 480 canvas: its top-left 640 x 480 is kept; "
      "--fit scales it.\n";
  const auto cut = expect_same_runs(dir.path(), Options{});
  const std::string second =
      "Reading " + (dir.path() / picture_name(1)).string() + " compressing... \n";
  EXPECT_NE(cut.console.find(second + warning), std::string::npos) << cut.console;
  EXPECT_EQ(cut.console.find("Warning"), cut.console.rfind("Warning")) << cut.console;
  Options fit;
  fit.fit = true;
  EXPECT_EQ(expect_same_runs(dir.path(), fit).console.find("Warning"), std::string::npos);

  const struct {
    int width;
    int height;
    std::string warning;  // empty: none
  } sizes[] = {
      {800, 400,
       "Warning: 800 x 400 is wider than the 640 x 480 canvas: its right part is cut "
       "off; --fit scales it."},
      {600, 1024,
       "Warning: 600 x 1024 is taller than the 640 x 480 canvas: its bottom part is "
       "cut off; --fit scales it."},
      {640, 480, ""},
      {1025, 600, ""},  // refused, with its own note
  };
  for (const auto& c : sizes) {
    const std::optional<std::string> got =
        picture::crop_warning(testing::solid_targa(c.width, c.height, 1), {});
    EXPECT_EQ(got.value_or(""), c.warning) << c.width << " x " << c.height;
  }
}

// A write that fails ends both runs alike.
TEST(SameAsPlainLoopOnFailure, OutputThatCannotBeWritten) {
  if (!fs::is_character_file("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const ScratchDir dir;
  for (int i = 0; i < 4; ++i) {
    write_file(dir.path() / picture_name(static_cast<std::size_t>(i)), picture_file(kNoisy, i));
  }
  expect_same_runs(dir.path(), Options{}, "/dev/full", "/dev/full");
}

// While it lives, files grow to `bytes` at most: a write past that fails as
// on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) : handler_(std::signal(SIGXFSZ, SIG_IGN)) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    set_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool set() const { return set_; }

 private:
  rlimit saved_{};
  void (*handler_)(int);
  bool set_ = false;
};

// A disk that fills part way through the run: both runs report it at the
// same frame, whether the bytes that no longer fit belong to a large frame
// or a small one.
TEST(SameAsPlainLoopOnFailure, OutputThatFillsPartWay) {
  const ScratchDir dir;
  const Picture pictures[] = {kNoisy, kNoisy, kFull, kFull, kNoisy};
  for (std::size_t i = 0; i < std::size(pictures); ++i) {
    write_file(dir.path() / picture_name(i), picture_file(pictures[i], static_cast<int>(i)));
  }
  const std::vector<std::uint8_t> whole =
      run_mode(dir.path(), Options{}, "PLAIN.FLI", RunMode::plain).file;
  // Limits just short of the end of every frame, and in the middle of one.
  std::vector<std::size_t> limits = {100, whole.size() / 2};
  const anim::WalkResult walked =
      anim::walk_animation(whole, [&](const anim::FrameImage&, const anim::FrameInfo& info) {
        limits.push_back(info.offset + info.length - 10);
        return true;
      });
  ASSERT_TRUE(walked.status);
  for (const std::size_t limit : limits) {
    SCOPED_TRACE(limit);
    const FileSizeLimit limited(limit);
    ASSERT_TRUE(limited.set());
    expect_same_runs(dir.path(), Options{});
  }
}

}  // namespace
}  // namespace zoetra::driver
