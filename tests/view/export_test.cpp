// export: every output decoded again by decoders of its own (FFmpeg's
// programs; Pillow for animated WebP, which FFmpeg cannot read) and compared
// with the pictures extract writes.
#include "view/export.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>

#include "anim/frame_image.h"
#include "anim/reader.h"
#include "anim/writer.h"
#include "tests/support/frame_offsets.h"
#include "tests/support/reference_decoders.h"
#include "view/export_encoders.h"
#include "view/extract.h"
#include "view/file_io.h"
#include "view_test_support.h"

namespace zoetra::view {
namespace {

using testing::blank_canvas;
using testing::run;
using testing::ScratchDir;

using zoetra::testing::output_of;
using zoetra::testing::python;
using zoetra::testing::quoted;

bool have_decoders() {
  // The commands are chained with &&, so one that is missing or fails leaves no value. Their
  // output is thrown away, which is why the test is for a value and not for text.
  return output_of("ffprobe -version >/dev/null 2>&1 && ffmpeg -version >/dev/null 2>&1 && " +
                   python() + " -c 'import PIL.WebPImagePlugin' 2>/dev/null")
      .has_value();
}

// A decoded animation: its frames as 8-bit RGB, how long each is shown
// (seconds) and its loop count (0: forever) where the format has one.
struct Decoded {
  // One entry a frame, width x height x 3 bytes, rows from the top without padding; durations runs
  // parallel to it.
  std::vector<std::vector<std::uint8_t>> frames;
  std::vector<double> durations;
  // Empty for MP4 and WebM. The script prints -1 for a file that carries no loop count, so that
  // case stays distinct from 0.
  std::optional<int> loop;
  int width = 0;
  int height = 0;
};

// Pillow: frames, durations and the loop count; used for the loop count of
// GIF and APNG too, and for everything of WebP.
constexpr const char* kPillowScript = R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
raw = open(sys.argv[2], 'wb')
print(im.size[0], im.size[1], im.info.get('loop', -1))
for i in range(im.n_frames):
    im.seek(i)
    im.load()
    print(im.info.get('duration', 0))
    raw.write(im.convert('RGB').tobytes())
)";

// WebP is read by Pillow alone. GIF and APNG go through Pillow for the loop count and then through
// ffprobe and ffmpeg, whose size, durations and pixels replace Pillow's; MP4 and WebM skip Pillow.
// Each route leaves its pixels in the same raw file, which is cut into frames at the end. The
// result is empty when a tool fails or the pixels do not fill whole frames.
std::optional<Decoded> decode(const std::filesystem::path& file, std::string_view format,
                              const ScratchDir& dir) {
  Decoded decoded;
  const auto raw = dir / "decoded.rgb";
  const auto script = dir / "decode.py";
  testing::write_file(script, std::span(reinterpret_cast<const std::uint8_t*>(kPillowScript),
                                        std::strlen(kPillowScript)));
  const bool loops = format != "mp4" && format != "webm";
  std::vector<double> pillow_durations;
  if (loops) {
    const auto text =
        output_of(python() + " " + quoted(script) + " " + quoted(file) + " " + quoted(raw));
    if (!text) return std::nullopt;
    std::istringstream in(*text);
    int loop = 0;
    in >> decoded.width >> decoded.height >> loop;
    decoded.loop = loop;
    // After the first line the script prints one duration a frame in milliseconds, so reading
    // until the text runs out collects them in frame order.
    for (double ms; in >> ms;) pillow_durations.push_back(ms / 1000);
  }
  if (format == "webp") {
    decoded.durations = pillow_durations;
  } else {
    // With the wrappers off, ffprobe prints plain key=value lines: the stream's width and height
    // once, and a pkt_duration_time for each frame.
    const auto probe = output_of(
        "ffprobe -v error -select_streams v:0 -show_entries "
        "stream=width,height:frame=pkt_duration_time "
        "-of default=noprint_wrappers=1 " +
        quoted(file));
    if (!probe) return std::nullopt;
    std::istringstream in(*probe);
    std::string line;
    while (std::getline(in, line)) {
      const auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = line.substr(0, eq);
      // This points into line and is good until the next getline overwrites it.
      const char* value = line.c_str() + eq + 1;
      if (key == "width") decoded.width = std::atoi(value);
      if (key == "height") decoded.height = std::atoi(value);
      if (key == "pkt_duration_time") decoded.durations.push_back(std::strtod(value, nullptr));
    }
    // -y lets ffmpeg overwrite the raw file Pillow may have left. -vsync passthrough keeps it from
    // repeating or dropping frames to even out their timing, which would spoil the frame counts
    // the tests compare.
    if (!output_of("ffmpeg -v error -y -i " + quoted(file) +
                   " -f rawvideo -pix_fmt rgb24 -vsync passthrough " + quoted(raw))) {
      return std::nullopt;
    }
  }
  const auto bytes = testing::read_file(raw);
  const std::size_t frame_bytes =
      static_cast<std::size_t>(decoded.width) * static_cast<std::size_t>(decoded.height) * 3;
  // A remainder means that the size read and the pixels written disagree. At 640 x 480 a frame is
  // 921,600 bytes.
  if (frame_bytes == 0 || bytes.size() % frame_bytes != 0) return std::nullopt;
  for (std::size_t at = 0; at < bytes.size(); at += frame_bytes) {
    decoded.frames.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                bytes.begin() + static_cast<std::ptrdiff_t>(at + frame_bytes));
  }
  return decoded;
}

// Peak signal-to-noise ratio in decibels over all three channels together; b must be at least as
// long as a. An error of 1 in each byte gives 48.1 dB. The floor of 38 dB used for video allows a
// mean square error of about 10.3, or roughly 3.2 steps out of 255; the 30 dB for GIF allows about
// 8 steps.
double psnr(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  double squares = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
    squares += d * d;
  }
  // Equal pictures would divide by zero below; infinity passes whatever floor is set.
  if (squares == 0) return INFINITY;
  return 10 * std::log10(255.0 * 255.0 / (squares / static_cast<double>(a.size())));
}

// Pictures of a few colours each (exact in a GIF), of thousands, or by
// turns of 150 colours, a different 150 each time, and of thousands.
enum class Colours {
  few,
  many,
  mixed,
  gradient,  // a smooth shaded ball moving over a gradient, as rendered scenes are
  bars,      // sharp-edged colour bars scrolling sideways, as test patterns are
};

// The two contents made as renderers and test patterns make them.
std::unique_ptr<FrameCanvas> content_picture(Colours colours, int i) {
  auto canvas = blank_canvas();
  for (int y = 0; y < kCanvasHeight; ++y) {
    for (int x = 0; x < kCanvasWidth; ++x) {
      HiColor p = 0;
      if (colours == Colours::gradient) {
        const int dx = x - 200 - 40 * i;
        const int dy = y - 240;
        const int d2 = dx * dx + dy * dy;
        // The ball has a radius of 100 and moves 40 pixels right with each picture. Its shade
        // falls from 31 at the centre to 8 at the rim (9999 * 24 / 10000 = 23), so its red part is
        // never 0, whereas the background has no red: the ball's edge is visible all round.
        const int shade = d2 < 100 * 100 ? 31 - d2 * 24 / (100 * 100) : 0;
        // The shifts bind looser than * and / but tighter than |, so each product is complete
        // before it moves into its five bits. At the centre that gives red 31, green 20 and blue
        // 7. The background runs through 32 greens across and 32 blues down, far more than 256
        // colours together.
        p = d2 < 100 * 100
                ? static_cast<HiColor>(shade << 10 | shade * 2 / 3 << 5 | shade / 4)
                : static_cast<HiColor>(x * 32 / kCanvasWidth << 5 | y * 32 / kCanvasHeight);
      } else {
        static constexpr HiColor kBars[] = {0x7FFF, 0x7FE0, 0x03FF, 0x03E0,
                                            0x7C1F, 0x7C00, 0x001F, 0x0000};
        // Eight bars of 80 pixels fill the width, and the pattern moves 12 pixels left with each
        // picture: the edge at x = 80 in picture 0 is at x = 68 in picture 1. Below row 360
        // stripes of 20 pixels alternate between two greys. With ten colours in all, a GIF has to
        // hold these pictures exactly.
        p = y < 360 ? kBars[(x + 12 * i) / 80 % 8]
                    : static_cast<HiColor>((x + 12 * i) / 20 % 2 ? 0x4210 : 0x1084);
      }
      canvas->at(x, y) = p;
    }
  }
  return canvas;
}

std::vector<std::unique_ptr<FrameCanvas>> pictures(Colours colours, int count) {
  std::vector<std::unique_ptr<FrameCanvas>> out;
  if (colours == Colours::gradient || colours == Colours::bars) {
    for (int i = 0; i < count; ++i) out.push_back(content_picture(colours, i));
    return out;
  }
  for (int i = 0; i < count; ++i) {
    auto canvas = blank_canvas();
    // In the mixed sequence the even pictures have few colours and the odd ones many, so an
    // encoder has to switch between the two from one frame to the next.
    const bool few = colours == Colours::few || (colours == Colours::mixed && i % 2 == 0);
    for (int y = 0; y < kCanvasHeight; ++y) {
      for (int x = 0; x < kCanvasWidth; ++x) {
        // Tiles of 40 pixels are numbered 16 to a row and wrapped at 150; i * 150 then gives each
        // picture numbers of its own. Multiplying by the odd 211 and keeping 15 bits maps
        // different numbers to different colours, so two such pictures share no tile colour and
        // together need more than 256.
        const int patch = (x / 40 + y / 40 * 16) % 150 + i * 150;
        canvas->at(x, y) =
            colours == Colours::few ? static_cast<HiColor>(((x / 80 + y / 60) % 7) * 0x0C63)
            : few                   ? static_cast<HiColor>((patch * 211) & 0x7FFF)
                                    : static_cast<HiColor>((x * 32 / kCanvasWidth) << 10 |
                                         (y * 32 / kCanvasHeight) << 5 | ((x + y) / 35) % 32);
      }
    }
    // A square that moves, and one of bit 15 set, which shows nowhere.
    for (int y = 100; y < 180; ++y) {
      // The square is 90 pixels wide and advances by 60, so its new place overlaps the old one by
      // 30. It stays inside the canvas up to i = 9 (540 + 90 = 630), which limits these contents
      // to ten pictures.
      for (int x = 60 * i; x < 60 * i + 90; ++x) {
        canvas->at(x, y) = few ? 0x7C00 : static_cast<HiColor>(x ^ y) & 0x7FFF;
      }
    }
    canvas->at(5, 5) = 0x8000 | canvas->at(5, 5);
    out.push_back(std::move(canvas));
  }
  return out;
}

std::vector<std::uint8_t> animation(const std::vector<std::unique_ptr<FrameCanvas>>& canvases,
                                    std::uint16_t speed) {
  std::vector<const FrameCanvas*> list;
  // The encoder takes plain pointers, so the canvases stay owned by the caller; the encoded
  // animation has one closing frame more than there are canvases.
  for (const auto& canvas : canvases) list.push_back(canvas.get());
  return *anim::encode_animation(list, {.speed = speed});
}

// The pictures extract writes without the closing frame, as RGB.
std::vector<std::vector<std::uint8_t>> extracted(const std::filesystem::path& file,
                                                 const ScratchDir& dir) {
  const auto folder = dir / "extracted";
  const auto result = run({"extract", file.string(), folder.string(), "--no-closing-frame"});
  EXPECT_EQ(result.status, kExitOk) << result.err;
  std::vector<std::vector<std::uint8_t>> frames;
  // Files are taken in number order until one is absent, so a gap would end the list early; tests
  // that depend on the number of pictures check its size.
  for (std::size_t i = 0;; ++i) {
    const auto path = folder / frame_file_name(i, 4, PictureFormat::png);
    if (!std::filesystem::exists(path)) break;
    frames.push_back(testing::read_png(path).rgb);
  }
  // The folder has a fixed name and may be used again within one test, so pictures of an earlier
  // animation must not remain to be counted with the next.
  std::filesystem::remove_all(folder);
  return frames;
}

class ExportTest : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, so the tests below can take the export
  // command and the decoders for granted. The fixture is made anew for each test, and with it an
  // empty scratch folder.
  void SetUp() override {
    if (!testing::kExportBuilt) GTEST_SKIP() << "zoetra-view was built without export";
    if (!have_decoders()) GTEST_SKIP() << "ffmpeg, ffprobe or Pillow missing";
  }
  ScratchDir dir_;
};

struct FormatCase {
  std::string extension;
  bool lossless;        // every pixel back
  // This is judged picture by picture, not over the whole animation: a picture with few colours
  // must be exact even between two with many.
  bool exact_when_few;  // every pixel back when the animation has at most 256 colours
  double least_psnr;    // otherwise, at the default quality
  bool loops;
};

// The floor of 0 for the lossless formats is not consulted, as their frames are compared byte by
// byte. apng and png are two extensions for one format.
const FormatCase kFormats[] = {
    {"gif", false, true, 30, true},   {"webp", true, true, 0, true},
    {"apng", true, true, 0, true},    {"png", true, true, 0, true},
    {"mp4", false, false, 38, false}, {"webm", false, false, 38, false},
};

TEST_F(ExportTest, EveryFormatDecodesToTheFramesItHolds) {
  constexpr std::uint16_t kSpeed = 40;  // 25 frames a second
  for (const Colours colours :
       {Colours::few, Colours::many, Colours::mixed, Colours::gradient, Colours::bars}) {
    const auto canvases = pictures(colours, 4);
    std::vector<std::size_t> colours_in;  // of each picture
    for (const auto& canvas : canvases) {
      // One flag for each 15-bit colour. Bit 15 is masked off below, so the pixel at (5, 5) with
      // that bit set is not counted as a further colour.
      std::vector<bool> seen(1 << 15);
      std::size_t distinct = 0;
      for (const HiColor p : canvas->pixels) {
        const std::size_t colour = p & 0x7FFFu;
        if (!seen[colour]) ++distinct;
        seen[colour] = true;
      }
      colours_in.push_back(distinct);
    }
    const auto source = dir_ / "a.fli";
    testing::write_file(source, animation(canvases, kSpeed));
    // The reference is what extract writes from the same file, so export and extract have to turn
    // 15-bit colours into 8-bit ones alike.
    const auto expected = extracted(source, dir_);
    ASSERT_EQ(expected.size(), 4u);  // the closing frame left out
    for (const FormatCase& format : kFormats) {
      SCOPED_TRACE(format.extension + (colours == Colours::few        ? ", few colours"
                                       : colours == Colours::many     ? ", many colours"
                                       : colours == Colours::mixed    ? ", few and many by turns"
                                       : colours == Colours::gradient ? ", a ball on a gradient"
                                                                      : ", colour bars"));
      const auto out = dir_ / ("out." + format.extension);
      const auto result = run({"export", source.string(), out.string()});
      ASSERT_EQ(result.status, kExitOk) << result.err;
      // Four pictures of 40 ms make 0.16 s; with the closing frame it would be five and 0.20 s.
      EXPECT_NE(result.out.find("4 frames, 640 x 480, 0.16 s"), std::string::npos) << result.out;
      const auto decoded = decode(out, format.extension == "png" ? "apng" : format.extension, dir_);
      ASSERT_TRUE(decoded.has_value());
      ASSERT_EQ(decoded->width, kCanvasWidth);
      ASSERT_EQ(decoded->height, kCanvasHeight);
      ASSERT_EQ(decoded->frames.size(), expected.size());
      for (std::size_t i = 0; i < expected.size(); ++i) {
        // In a GIF of the mixed sequence this asks for exact frames 0 and 2 and for 30 dB in
        // frames 1 and 3.
        if (format.lossless || (format.exact_when_few && colours_in[i] <= 256)) {
          EXPECT_TRUE(decoded->frames[i] == expected[i]) << "frame " << i;
        } else {
          EXPECT_GE(psnr(decoded->frames[i], expected[i]), format.least_psnr) << "frame " << i;
        }
      }
      ASSERT_EQ(decoded->durations.size(), expected.size());
      // 0.04 s is a whole number of ticks both in hundredths (4) and in thousandths (40), so no
      // rounding is involved here; DelaysSpreadTheRoundingAndKeepTheLength covers the uneven
      // rates.
      for (const double seconds : decoded->durations) EXPECT_NEAR(seconds, 0.04, 1e-6);
      if (format.loops) {
        EXPECT_EQ(decoded->loop, 0);
      }
      std::filesystem::remove(out);
    }
  }
}

// Pictures of indices into a palette, as the family's 8-bit members give
// them, through the GIF encoder itself: exact whether their palettes hold
// at most 256 colours in all (one palette) or more (a palette a frame).
TEST_F(ExportTest, GifOfEightBitPicturesIsExact) {
  constexpr int kWidth = 64;
  constexpr int kHeight = 48;
  for (const bool many : {false, true}) {
    SCOPED_TRACE(many ? "more than 256 colours in all" : "at most 256 colours in all");
    std::vector<anim::FrameImage> pictures;
    for (int f = 0; f < 4; ++f) {
      anim::FrameImage picture(anim::ImageKind::indexed, kWidth, kHeight);
      // Frames 0 and 1 share a palette; 2 and 3 have one of their own each
      // (in the first case the same colours in another order).
      const int shade = many ? std::max(0, f - 1) * 80 : 0;
      for (int i = 0; i < 256; ++i) {
        // In the first case pictures 2 and 3 hold the same 256 colours in reverse order, so equal
        // indices mean different colours there and an encoder that copied indices without looking
        // at the palettes would fail.
        const int k = f < 2 || many ? i : 255 - i;
        picture.palette()[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(k),
                                                          static_cast<std::uint8_t>(255 - k),
                                                          static_cast<std::uint8_t>(k + shade)};
      }
      for (std::size_t p = 0; p < picture.indices().size(); ++p) {
        // Each next picture starts 17 further on. Since the steps are of 5, a pixel changes colour
        // from each picture to the next, so no frame can be merged into the one before and the
        // count of four below holds.
        picture.indices()[p] =
            static_cast<std::uint8_t>((p * 5 + static_cast<std::size_t>(f) * 17) % 200);
      }
      pictures.push_back(std::move(picture));
    }
    const auto out = dir_ / "eight.gif";
    auto file = create_output(out, Links::follow);
    ASSERT_TRUE(file.ok()) << file.error().message;
    EncodeSettings settings;
    // Times are in hundredths of a second, the unit of a GIF delay, so the period of 1/25 s is 4
    // ticks, as is the last duration.
    settings.time_base = {1, 100};
    settings.period = {1, 25};
    settings.last_duration = 4;
    settings.width = kWidth;
    settings.height = kHeight;
    auto encoder = make_encoder(settings, **file);
    ASSERT_TRUE(encoder.ok()) << encoder.error().message;
    // All pictures are surveyed before the first is added, because whether one palette can serve
    // for the whole file depends on the colours of every picture.
    for (const auto& picture : pictures) (*encoder)->survey(picture);
    for (std::size_t f = 0; f < pictures.size(); ++f) {
      // The picture's number, its start in ticks and its length in ticks: picture 3 starts at 12
      // and lasts 4.
      ASSERT_TRUE((*encoder)->add(pictures[f], {f, static_cast<std::int64_t>(4 * f), 4}).ok());
    }
    ASSERT_TRUE((*encoder)->finish().ok());
    // The order matters: finish ends the encoded stream, commit_output then puts it in place under
    // its name, and only after that can decode read it.
    ASSERT_TRUE(commit_output(**file, out).ok());
    const auto decoded = decode(out, "gif", dir_);
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(decoded->frames.size(), pictures.size());
    for (std::size_t f = 0; f < pictures.size(); ++f) {
      std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kWidth) * kHeight * 3);
      // The expected pixels come from looking each index up in the picture's own palette, so the
      // check does not depend on how the encoder arranged its palettes.
      for (int y = 0; y < kHeight; ++y) pictures[f].rgb_row(y, rgb.data() + y * kWidth * 3);
      EXPECT_TRUE(decoded->frames[f] == rgb) << "frame " << f;
    }
  }
}

// When each frame is shown, in the format's own ticks: always the nearest
// tick to where it would start, so rounding never adds up.
struct TimingCase {
  std::string extension;
  std::uint16_t speed;
  std::optional<std::string> fps;
  int pictures;
  int frames_shown;
  double tick;            // seconds
  int least_ticks;        // the shortest delay a frame gets
  // Where a GIF is slowed down this is the slower period, 0.02 s, and not the one asked for.
  double period;          // seconds from one picture to the next, as shown
  double total;           // seconds, rounded to the tick
  std::string note = {};  // on standard error when the GIF plays slower
};

TEST_F(ExportTest, DelaysSpreadTheRoundingAndKeepTheLength) {
  // Rounding the start times and not the lengths gives uneven delays: at 67 ms the starts fall at
  // 0, 7, 13 and 20 hundredths, so the delays are 7, 6 and 7. At 29.97 a second WebP starts at 0,
  // 33, 67 and 100 ms. The GIF at exactly 50 a second is the limit case: its 2 ticks fit, so no
  // note is printed.
  const TimingCase cases[] = {
      // 6.7 hundredths: mostly 7, every third or so 6; 30 frames stay 2.01 s.
      {"gif", 67, std::nullopt, 30, 30, 0.01, 6, 0.067, 2.01},
      // 60 a second: frames of 1.67 hundredths would be slowed by browsers,
      // so each is shown for 2 and the GIF plays at 50 a second, saying so.
      {"gif", 0, std::nullopt, 30, 30, 0.01, 2, 0.02, 0.60,
       "plays at 50 frames a second rather than 60"},
      {"gif", 5, std::nullopt, 12, 12, 0.01, 2, 0.02, 0.24,
       "plays at 50 frames a second rather than 200"},
      {"gif", 0, std::string("1000"), 4, 4, 0.01, 2, 0.02, 0.08,
       "plays at 50 frames a second rather than 1000"},
      {"gif", 40, std::string("50"), 5, 5, 0.01, 2, 0.02, 0.10},
      {"gif", 40, std::string("15"), 9, 9, 0.01, 6, 1.0 / 15, 0.60},
      {"webp", 0, std::nullopt, 6, 6, 0.001, 16, 1.0 / 60, 0.10},
      {"webp", 40, std::string("29.97"), 6, 6, 0.001, 33, 1 / 29.97, 0.200},
  };
  for (const TimingCase& c : cases) {
    SCOPED_TRACE(c.extension + " speed " + std::to_string(c.speed) + " fps " + c.fps.value_or("-"));
    auto canvases = pictures(Colours::few, 1);
    std::vector<std::unique_ptr<FrameCanvas>> moving;
    for (int i = 0; i < c.pictures; ++i) {
      auto canvas = std::make_unique<FrameCanvas>(*canvases[0]);
      canvas->at(10 + i, 300) = 0x03E0;  // every frame differs
      // Picture i has blue dots at places 0 to i of row 301, so the last dot tells which picture a
      // decoded frame shows. The ground there is a grey with equal red, green and blue, which
      // cannot be taken for a dot.
      for (int j = 0; j <= i; ++j) canvas->at(10 + j, 301) = 0x001F;
      moving.push_back(std::move(canvas));
    }
    const auto source = dir_ / "t.fli";
    testing::write_file(source, animation(moving, c.speed));
    const auto out = dir_ / ("t." + c.extension);
    std::vector<std::string> args = {"export", source.string(), out.string()};
    if (c.fps) args.insert(args.end(), {"--fps", *c.fps});
    const auto result = run(args);
    ASSERT_EQ(result.status, kExitOk) << result.err;
    if (c.note.empty()) {
      // Without a slowdown standard error has to be empty, so an unneeded note fails the test as
      // well.
      EXPECT_EQ(result.err, "");
    } else {
      EXPECT_NE(result.err.find(c.note), std::string::npos) << result.err;
    }
    const auto decoded = decode(out, c.extension, dir_);
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(static_cast<int>(decoded->durations.size()), c.frames_shown);
    ASSERT_EQ(decoded->frames.size(), decoded->durations.size());
    const double period = c.period;
    double shown = 0;
    int shown_pictures = 0;
    for (std::size_t i = 0; i < decoded->durations.size(); ++i) {
      const double ticks = decoded->durations[i] / c.tick;
      // A delay must be a whole number of ticks; the small tolerance covers the conversion from
      // decimal seconds.
      EXPECT_NEAR(ticks, std::round(ticks), 1e-6);
      EXPECT_GE(std::lround(ticks), c.least_ticks) << "frame " << i;
      shown += decoded->durations[i];
      // shown is the time at which frame i ends. Pictures whose middle lies before it are counted,
      // which rounds shown / period to the nearest whole picture. At 67 ms the first frame ends at
      // 0.07: 0.0335 is past and 0.1005 is not, so one picture has been shown.
      while (shown_pictures < c.pictures && (shown_pictures + 0.5) * period <= shown + 1e-9) {
        ++shown_pictures;
      }
      // Each end must lie within half a tick of where a picture ends exactly. For the same case
      // 0.07 is 0.003 from 0.067, and the next end, 0.13, is 0.004 from 0.134; an error that added
      // up would soon pass 0.005.
      EXPECT_NEAR(shown, shown_pictures * period, c.tick / 2 + 1e-9) << "frame " << i;
      const auto last_dot = [&](const std::vector<std::uint8_t>& rgb) {
        int last = -1;
        for (int j = 0; j < c.pictures; ++j) {
          const std::size_t at = (301u * kCanvasWidth + 10u + static_cast<unsigned>(j)) * 3;
          // A dot is full blue without red, which 0x001F becomes in 8-bit RGB. The result is -1
          // when there is no dot.
          if (rgb[at + 2] == 255 && rgb[at] == 0) last = j;
        }
        return last;
      };
      // The picture must match the clock too: a frame that ends where picture n ends has to show
      // picture n, not a neighbour.
      EXPECT_EQ(last_dot(decoded->frames[i]), shown_pictures - 1) << "frame " << i;
    }
    EXPECT_NEAR(shown, c.total, 1e-6);
  }
}

TEST_F(ExportTest, StandardOutputGetsTheSameFile) {
  const auto canvases = pictures(Colours::many, 2);
  const auto source = dir_ / "a.fli";
  testing::write_file(source, animation(canvases, 50));
  const auto out = dir_ / "a.gif";
  ASSERT_EQ(run({"export", source.string(), out.string()}).status, kExitOk);
  const auto piped = run({"export", source.string(), "-", "--format", "gif"});
  ASSERT_EQ(piped.status, kExitOk) << piped.err;
  EXPECT_EQ(piped.err, "");
  const auto file = testing::read_file(out);
  // Equality with the file also shows that nothing else, such as the summary line, is mixed into
  // the piped output.
  EXPECT_TRUE(std::string(file.begin(), file.end()) == piped.out);
  // This guards against two outputs that are equal because both are next to empty.
  EXPECT_GT(file.size(), 1000u);
}

// Frames that change nothing cost next to nothing: GIF, WebP and APNG show
// the frame before for longer, MP4 and WebM, at their constant rate, hold
// each frame still. Either way each picture shows as long as it should.
TEST_F(ExportTest, UnchangedFramesLengthenTheOneBefore) {
  const auto two = pictures(Colours::few, 2);
  // The same canvas is listed several times, so pictures 1, 2 and 4 repeat the one before them
  // exactly.
  std::vector<const FrameCanvas*> list = {two[0].get(), two[0].get(), two[0].get(), two[1].get(),
                                          two[1].get()};
  const auto source = dir_ / "a.fli";
  testing::write_file(source, *anim::encode_animation(list, {.speed = 40}));
  const auto expected = extracted(source, dir_);
  // extract does not merge repeats: it writes five pictures, of which 0 to 2 are equal and so are
  // 3 and 4.
  ASSERT_EQ(expected.size(), 5u);
  const struct {
    const char* format;
    std::size_t frames;
    std::vector<double> durations;
  } cases[] = {
      {"gif", 2, {0.12, 0.08}},
      {"webp", 2, {0.12, 0.08}},
      {"apng", 2, {0.12, 0.08}},
      {"mp4", 5, {0.04, 0.04, 0.04, 0.04, 0.04}},
      {"webm", 5, {0.04, 0.04, 0.04, 0.04, 0.04}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const auto out = dir_ / (std::string("a.") + c.format);
    const auto result = run({"export", source.string(), out.string()});
    ASSERT_EQ(result.status, kExitOk) << result.err;
    const auto decoded = decode(out, c.format, dir_);
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(decoded->frames.size(), c.frames);
    ASSERT_EQ(decoded->durations.size(), c.frames);
    for (std::size_t f = 0; f < c.frames; ++f) {
      EXPECT_NEAR(decoded->durations[f], c.durations[f], 1e-3) << f;
      // The picture each frame shows: the first or the fourth.
      const std::size_t shown = c.frames == 2 ? (f == 0 ? 0 : 3) : f;
      const bool lossy = std::string(c.format) == "mp4" || std::string(c.format) == "webm";
      if (lossy) {
        EXPECT_GT(psnr(decoded->frames[f], expected[shown]), 38) << f;
      } else {
        EXPECT_TRUE(decoded->frames[f] == expected[shown]) << f;
      }
    }
  }
}

TEST_F(ExportTest, ScaleRepeatsEveryPixel) {
  const auto canvases = pictures(Colours::many, 2);
  const auto source = dir_ / "a.fli";
  testing::write_file(source, animation(canvases, 50));
  const auto expected = extracted(source, dir_);
  const auto out = dir_ / "big.apng";
  const auto result = run({"export", source.string(), out.string(), "--scale", "3"});
  ASSERT_EQ(result.status, kExitOk) << result.err;
  const auto decoded = decode(out, "apng", dir_);
  ASSERT_TRUE(decoded.has_value());
  ASSERT_EQ(decoded->width, 3 * kCanvasWidth);
  ASSERT_EQ(decoded->height, 3 * kCanvasHeight);
  ASSERT_EQ(decoded->frames.size(), 2u);
  for (std::size_t f = 0; f < 2; ++f) {
    bool same = true;
    // The loops end at the first difference, so a wrong frame yields one failure and not one for
    // each pixel.
    for (int y = 0; y < decoded->height && same; ++y) {
      for (int x = 0; x < decoded->width && same; ++x) {
        for (int k = 0; k < 3; ++k) {
          // A pixel of the large frame must equal the one at a third of its coordinates, rounded
          // down: (4, 2) comes from (1, 0). The rows of the large frame are 3 * 640 = 1920 pixels
          // long.
          const std::size_t big =
              (static_cast<std::size_t>(y) * 3 * kCanvasWidth + static_cast<std::size_t>(x)) * 3 +
              static_cast<std::size_t>(k);
          const std::size_t small =
              (static_cast<std::size_t>(y / 3) * kCanvasWidth + static_cast<std::size_t>(x / 3)) *
                  3 +
              static_cast<std::size_t>(k);
          same = same && decoded->frames[f][big] == expected[f][small];
        }
      }
    }
    EXPECT_TRUE(same) << "frame " << f;
  }
}

// Past 2 million pixels (640 x 480 at --scale 3) the video encoders run with
// settings of their own (a constant quantiser for MP4, no look-ahead): the
// same quality floor holds there, against extract's pictures with every
// pixel repeated.
TEST_F(ExportTest, LargeVideoKeepsTheQualityFloor) {
  // 1920 x 1440 is 2,764,800 pixels; at scale 2 it would be 1280 x 960, or 1,228,800, still below
  // the limit.
  constexpr int kScale = 3;
  for (const Colours colours : {Colours::gradient, Colours::bars}) {
    const auto source = dir_ / "a.fli";
    testing::write_file(source, animation(pictures(colours, 3), 40));
    const auto expected = extracted(source, dir_);
    ASSERT_EQ(expected.size(), 3u);
    for (const char* format : {"mp4", "webm"}) {
      SCOPED_TRACE(std::string(format) +
                   (colours == Colours::gradient ? ", a ball on a gradient" : ", colour bars"));
      const auto out = dir_ / (std::string("big.") + format);
      const auto result =
          run({"export", source.string(), out.string(), "--scale", std::to_string(kScale)});
      ASSERT_EQ(result.status, kExitOk) << result.err;
      const auto decoded = decode(out, format, dir_);
      ASSERT_TRUE(decoded.has_value());
      ASSERT_EQ(decoded->width, kScale * kCanvasWidth);
      ASSERT_EQ(decoded->height, kScale * kCanvasHeight);
      ASSERT_EQ(decoded->frames.size(), expected.size());
      for (std::size_t f = 0; f < expected.size(); ++f) {
        std::vector<std::uint8_t> enlarged(decoded->frames[f].size());
        for (std::size_t y = 0; y < static_cast<std::size_t>(decoded->height); ++y) {
          for (std::size_t x = 0; x < static_cast<std::size_t>(decoded->width); ++x) {
            // Both divisions round down, so nine neighbouring pixels copy the same source pixel.
            std::memcpy(&enlarged[(y * static_cast<std::size_t>(decoded->width) + x) * 3],
                        &expected[f][((y / kScale) * kCanvasWidth + x / kScale) * 3], 3);
          }
        }
        EXPECT_GE(psnr(decoded->frames[f], enlarged), 38) << "frame " << f;
      }
      std::filesystem::remove(out);
    }
  }
}

TEST_F(ExportTest, DamagedFileIsRefusedOrSalvaged) {
  const auto canvases = pictures(Colours::many, 4);
  auto bytes = animation(canvases, 50);
  const auto whole = dir_ / "whole.fli";
  testing::write_file(whole, bytes);
  const auto expected = extracted(whole, dir_);
  // Cut inside the fourth frame: three frames decode.
  const auto offsets = zoetra::testing::frame_offsets(bytes);
  ASSERT_GE(offsets.size(), 4u);
  // The offsets are where the frames start, so 100 bytes past the fourth start leaves three whole
  // frames and the beginning of another.
  const std::size_t cut = offsets[3] + 100;
  bytes.resize(cut);
  const auto source = dir_ / "cut.fli";
  testing::write_file(source, bytes);
  const auto out = dir_ / "cut.webp";
  // An output that already exists must survive a refusal; the comparison below would show it
  // emptied or partly overwritten.
  testing::write_file(out, std::vector<std::uint8_t>{'o', 'l', 'd'});

  const auto refused = run({"export", source.string(), out.string()});
  EXPECT_EQ(refused.status, kExitFailure);
  EXPECT_NE(refused.err.find("invalid at byte"), std::string::npos) << refused.err;
  EXPECT_EQ(testing::read_file(out), (std::vector<std::uint8_t>{'o', 'l', 'd'}));

  const auto salvaged = run({"export", source.string(), out.string(), "--salvage"});
  // The same path is used again, so a salvaging run must also replace an existing file.
  ASSERT_EQ(salvaged.status, kExitOk) << salvaged.err;
  EXPECT_NE(salvaged.err.find("(exporting the 3 frames before it)"), std::string::npos)
      << salvaged.err;
  const auto decoded = decode(out, "webp", dir_);
  ASSERT_TRUE(decoded.has_value());
  ASSERT_EQ(decoded->frames.size(), 3u);
  // WebP is lossless here, so the salvaged frames must equal those of the undamaged file byte for
  // byte.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(decoded->frames[i] == expected[i]) << i;
}

TEST_F(ExportTest, WrongRequestsAreRefusedAndLeaveNothing) {
  const auto canvases = pictures(Colours::few, 2);
  const auto source = dir_ / "a.fli";
  const auto bytes = animation(canvases, 50);
  testing::write_file(source, bytes);
  // A folder whose name has a valid extension gets past the choice of format and has to be refused
  // for what it is.
  std::filesystem::create_directory(dir_ / "folder.gif");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const std::string a = source.string();
  // Faults in the command line itself end with kExitUsage, those that depend on what is on disk
  // with kExitFailure. The quality limits differ by format, so 52 is too high for mp4 and 64 for
  // webm, and a GIF takes no quality at all. --fps=1.2345 is refused although 29.97 is accepted in
  // the timing test.
  const Case cases[] = {
      {{"export", a, (dir_ / "a.jpg").string()}, kExitUsage, "cannot tell the format"},
      {{"export", a, "-"}, kExitUsage, "needs --format"},
      {{"export", a, (dir_ / "x").string(), "--format", "bmp"}, kExitUsage, "unknown format"},
      {{"export", a, (dir_ / "x.gif").string(), "--quality", "20"}, kExitUsage, "mp4 and webm"},
      {{"export", a, (dir_ / "x.mp4").string(), "--quality", "52"}, kExitUsage, "0 to 51"},
      {{"export", a, (dir_ / "x.webm").string(), "--quality", "64"}, kExitUsage, "0 to 63"},
      {{"export", a, (dir_ / "x.gif").string(), "--scale", "0"}, kExitUsage, "--scale"},
      {{"export", a, (dir_ / "x.gif").string(), "--fps", "0"}, kExitUsage, "--fps"},
      {{"export", a, (dir_ / "x.gif").string(), "--fps", "1.2345"}, kExitUsage, "--fps"},
      {{"export", a, (dir_ / "x.gif").string(), "--fps="}, kExitUsage, "--fps"},
      {{"export", a, (dir_ / "x.gif").string(), "--salvage=1"}, kExitUsage, "takes no value"},
      {{"export", a}, kExitUsage, "needs a FILE and an OUT"},
      {{"export", a, a, "--format", "gif"}, kExitFailure, "the animation itself"},
      {{"export", a, (dir_ / "folder.gif").string()}, kExitFailure, "it is a folder"},
      {{"export", (dir_ / "missing.fli").string(), (dir_ / "x.gif").string()},
       kExitFailure,
       "cannot open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const auto result = run(c.args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
  }
  // One case names the animation as its own output; the source must come through unchanged.
  EXPECT_EQ(testing::read_file(source), bytes);
  // No output, and no fresh file left behind.
  std::size_t entries = 0;
  // The folder is counted, not searched for certain names, so a temporary file is noticed whatever
  // it is called.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 2u);  // a.fli and folder.gif
}

TEST_F(ExportTest, ProgressShowsOnlyWhenWatched) {
  const auto canvases = pictures(Colours::many, 2);
  const auto source = dir_ / "a.fli";
  testing::write_file(source, animation(canvases, 50));
  // The second argument of run makes it a watched run. Progress is collected apart from standard
  // error, which must stay empty even then.
  const auto watched = run({"export", source.string(), (dir_ / "a.gif").string()}, true);
  ASSERT_EQ(watched.status, kExitOk) << watched.err;
  // The total is 2, as the closing frame is not exported and does not count.
  EXPECT_NE(watched.progress.find("export: frame 2 of 2"), std::string::npos);
  EXPECT_EQ(watched.err, "");
  const auto quiet = run({"export", source.string(), (dir_ / "b.gif").string()});
  EXPECT_EQ(quiet.progress, "");
}

// This test does without the ExportTest fixture, whose SetUp would skip it in just the build it is
// meant for.
TEST(ExportWithout, SaysItWasBuiltWithout) {
  if (testing::kExportBuilt) GTEST_SKIP() << "export is built";
  ScratchDir dir;
  // a.fli is not created, so the message about the build has to come before an attempt to open the
  // file.
  const auto result = run({"export", "a.fli", (dir / "a.gif").string()});
  EXPECT_EQ(result.status, kExitFailure);
  EXPECT_NE(result.err.find("built without"), std::string::npos);
}

}  // namespace
}  // namespace zoetra::view
