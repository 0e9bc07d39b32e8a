// export to the FLIC members: every file written read frame for frame
// alike by our reader, FFmpeg and Pillow (which reads 8-bit files only,
// without their ring frame), and holding what it was made from: the very
// indices and palettes of an 8-bit file, the nearest entry of a palette
// file, the converter's own frames of the same pictures, a GIF's frames
// for their times, a video's frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "anim/family_format.h"
#include "anim/flic_writer.h"
#include "anim/reader.h"
#include "anim/writer.h"
#include "common/bytes.h"
#include "tests/support/program.h"
#include "tests/support/reference_decoders.h"
#include "tools/targa_file.h"
#include "view_test_support.h"

namespace zoetra::view {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testing::run;
using testing::ScratchDir;

// What our reader shows of each frame of a file.
struct Shown {
  // Zero until a frame has been walked; each further frame overwrites both sizes, so they end up
  // as the last frame's.
  int width = 0;
  int height = 0;
  // One entry for each picture the walk hands over, ring frame included. The four vectors grow
  // together, so the same f names the same frame in all of them.
  std::vector<Bytes> rgb;
  std::vector<Bytes> indices;  // of 8-bit files
  std::vector<anim::Palette> palettes;
  std::vector<std::vector<HiColor>> words;  // of 15-bit ones
  // Stays false unless the walk itself reports completion, so a file cut short can still have
  // frames above while this says it is not whole.
  bool complete = false;
};

// Decodes a file in memory and keeps a copy of everything the tests compare. The callback returns
// true each time, so the walk goes on to the last frame it can give.
Shown shown_by_us(const Bytes& file) {
  Shown shown;
  const anim::WalkResult walk =
      anim::walk_animation(file, [&](const anim::FrameImage& image, const anim::FrameInfo&) {
        shown.width = image.width();
        shown.height = image.height();
        // Three bytes a pixel with no padding between rows: at a width of 35, row 2 starts at byte
        // 2 * 3 * 35 = 210. The other readers' RGB frames are compared with this layout byte for
        // byte.
        Bytes rgb(image.pixel_count() * 3);
        for (int y = 0; y < image.height(); ++y) {
          image.rgb_row(y, rgb.data() + static_cast<std::size_t>(y) * 3 *
                                            static_cast<std::size_t>(image.width()));
        }
        shown.rgb.push_back(std::move(rgb));
        // Indices, palette and words are copied out, so they outlast the image, which is the
        // walker's and reached by reference.
        shown.indices.emplace_back(image.indices().begin(), image.indices().end());
        shown.palettes.push_back(image.palette());
        shown.words.emplace_back(image.words().begin(), image.words().end());
        return true;
      });
  shown.complete = walk.complete();
  return shown;
}

// Peak signal-to-noise ratio in decibels, pooled over all bytes of all frames rather than averaged
// by frame. 30 dB is a mean squared error of about 65, roughly 8 levels of 255. Frames or bytes
// that one side has beyond the other are left out, so callers check the frame counts first.
double psnr(const std::vector<Bytes>& a, const std::vector<Bytes>& b) {
  double error = 0;
  double count = 0;
  for (std::size_t f = 0; f < std::min(a.size(), b.size()); ++f) {
    for (std::size_t i = 0; i < std::min(a[f].size(), b[f].size()); ++i) {
      const double d = static_cast<double>(a[f][i]) - b[f][i];
      error += d * d;
      ++count;
    }
  }
  // No difference gives INFINITY instead of a division by zero, which lets a test ask for exact
  // equality with a floor of INFINITY. Two empty inputs come out the same way.
  return error == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 * count / error);
}

// A 5-bit component as our files show it in 8 bits.
std::uint8_t widened(unsigned five) {
  // Copies the top bits into the empty low ones, so the ends of the range are kept: 31 gives 248 |
  // 7 = 255, 20 gives 160 | 5 = 165, and 0 stays 0. The value must be below 32 to fit the byte.
  return static_cast<std::uint8_t>(five << 3 | five >> 2);
}

// A ball moving over a gradient: far more than 256 colours, each exactly a
// 15-bit one.
Bytes ball_rgb(int width, int height, int k) {
  Bytes rgb;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The ball has a radius of 60 and its centre at x = 120 + 70 * k, y = 240, whatever the
      // picture's size. At 640 wide, k = 4 puts it at 400, still wholly inside.
      const int dx = x - 120 - 70 * k;
      const int dy = y - 240;
      const bool ball = dx * dx + dy * dy < 60 * 60;
      // Red climbs from 0 at the left edge to 31 at the right, green likewise from top to bottom,
      // so both sizes must be above 1. Blue steps up every 40 pixels along the diagonal; at 640 x
      // 480 it reaches (639 + 479) / 40 = 27 and does not wrap.
      rgb.insert(rgb.end(), {widened(ball ? 31u : static_cast<unsigned>(x * 31 / (width - 1))),
                             widened(ball ? 20u : static_cast<unsigned>(y * 31 / (height - 1))),
                             widened(ball ? 2u : static_cast<unsigned>((x + y) / 40 % 32))});
    }
  }
  return rgb;
}

// Our own file of those pictures, as the converter makes it.
Bytes own_file(int frames, std::uint16_t speed) {
  // The canvases own the pixels and the second vector only points at them. Growing the first moves
  // the owning pointers, not the canvases, so addresses taken earlier stay good until the function
  // returns.
  std::vector<std::unique_ptr<FrameCanvas>> canvases;
  std::vector<const FrameCanvas*> pictures;
  for (int k = 0; k < frames; ++k) {
    const Bytes rgb = ball_rgb(kCanvasWidth, kCanvasHeight, k);
    canvases.push_back(testing::blank_canvas());
    for (std::size_t i = 0; i < kStreamLength; ++i) {
      // The arguments go blue, green, red, while the triples are stored red first, hence the
      // falling offsets. Since the components were widened from 5 bits, going back to 15-bit
      // colour loses nothing.
      canvases.back()->pixels[i] = hicolor_from_bgr(rgb[3 * i + 2], rgb[3 * i + 1], rgb[3 * i]);
    }
    pictures.push_back(canvases.back().get());
  }
  return *anim::encode_animation(pictures, {.speed = speed});
}

// An 8-bit clip: a pattern of `colours` entries whose palette turns one
// place a frame, with a block moving over it.
struct Clip {
  int width = 0;
  int height = 0;
  // One byte a pixel, rows from the top without padding. Frame f pairs with palette f below, and
  // each index must be less than that palette's size.
  std::vector<Bytes> indices;
  std::vector<std::vector<Rgb>> palettes;
};

// The last entry is set apart for the block and the others make the pattern. With 12 colours the
// pattern uses entries 0 to 10 and the block uses 11. At least 2 colours are needed, as both the
// pattern and the rotation take a remainder by colours - 1.
Clip cycling_clip(int width, int height, int frames, int colours) {
  Clip clip{width, height, {}, {}};
  std::vector<Rgb> base;
  for (int c = 0; c < colours; ++c) {
    // 37 is odd, so the reds alone differ between any two of up to 256 entries and no colour
    // occurs twice. In the blue, the remainder is taken before the subtraction: c = 24 gives 255 -
    // 264 % 256 = 247.
    base.push_back({static_cast<std::uint8_t>(c * 37 % 256),
                    static_cast<std::uint8_t>(c * 91 % 256),
                    static_cast<std::uint8_t>(255 - c * 11 % 256)});
  }
  for (int k = 0; k < frames; ++k) {
    Bytes indices;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // Five by five pixels, moving 3 columns a frame in rows 2 to 6: frame 2 covers columns 6
        // to 10.
        const bool block = x >= 3 * k && x < 3 * k + 5 && y >= 2 && y < 7;
        indices.push_back(
            static_cast<std::uint8_t>(block ? colours - 1 : (x + 2 * y) % (colours - 1)));
      }
    }
    std::vector<Rgb> palette(base);
    // Stopping short of the end leaves the block's colour in place while the rest turn. With 12
    // colours in frame 1, entry 0 takes the base's entry 1, entry 10 takes its entry 0, and entry
    // 11 stays.
    std::rotate(palette.begin(), palette.begin() + k % (colours - 1), palette.end() - 1);
    clip.indices.push_back(std::move(indices));
    clip.palettes.push_back(std::move(palette));
  }
  return clip;
}

// The speed is in the unit of the kind asked for: milliseconds for an FLC, seventieths of a second
// for an FLI. The tests pass 40 for the one and 3 for the other.
Bytes family_file(const Clip& clip, anim::FlicKind kind, std::uint32_t speed) {
  std::vector<anim::FlicFrame> frames;
  for (std::size_t f = 0; f < clip.indices.size(); ++f) {
    frames.push_back({clip.indices[f], clip.palettes[f], {}});
  }
  return *anim::encode_flic({kind, clip.width, clip.height, speed}, frames);
}

// As an FLI shows an 8-bit component: its top six bits.
std::uint8_t six(std::uint8_t v) {
  // The two low bits are refilled from the top two, as widening a 6-bit value does: 200 becomes
  // 200 | 3 = 203, 37 becomes 36, and 255 stays 255.
  return static_cast<std::uint8_t>((v >> 2) << 2 | v >> 6);
}

// The clip's frames in RGB, as a reader shows them.
std::vector<Bytes> clip_rgb(const Clip& clip, bool fli) {
  std::vector<Bytes> frames;
  for (std::size_t f = 0; f < clip.indices.size(); ++f) {
    Bytes rgb;
    for (const std::uint8_t i : clip.indices[f]) {
      // Each frame is looked up in its own palette, so an unchanged index can still give another
      // colour in the next frame.
      const Rgb c = clip.palettes[f][i];
      rgb.insert(rgb.end(), {fli ? six(c.red) : c.red, fli ? six(c.green) : c.green,
                             fli ? six(c.blue) : c.blue});
    }
    frames.push_back(std::move(rgb));
  }
  return frames;
}

// Each pixel the nearest entry of `palette`: least squared distance, the
// lower index of equals.
std::vector<Bytes> nearest(const std::vector<Bytes>& frames, const std::vector<Rgb>& palette) {
  std::vector<Bytes> out;
  for (const Bytes& rgb : frames) {
    Bytes mapped;
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
      std::size_t best = 0;
      // Larger than any real distance, which is at most 3 * 255 * 255 = 195075, so the first entry
      // is taken at once. The palette must have at least one entry, since the best one is read
      // afterwards without a check.
      int best_distance = 1 << 30;
      for (std::size_t e = 0; e < palette.size(); ++e) {
        const int dr = rgb[i] - palette[e].red;
        const int dg = rgb[i + 1] - palette[e].green;
        const int db = rgb[i + 2] - palette[e].blue;
        // A strict comparison keeps the earlier entry when two are equally near, which is what
        // makes the expected pixels unique.
        if (const int d = dr * dr + dg * dg + db * db; d < best_distance) {
          best = e;
          best_distance = d;
        }
      }
      mapped.insert(mapped.end(), {palette[best].red, palette[best].green, palette[best].blue});
    }
    out.push_back(std::move(mapped));
  }
  return out;
}

// Checks that `path` is a whole FLIC file of `held` frames and the ring
// frame, that check takes it, and that FFmpeg and Pillow read its frames as
// ours: Pillow its indices where the palette changes, as it keeps the
// first, and of an FLI, whose 6-bit components it widens otherwise (v x 4).
// Returns what our reader shows.
Shown read_alike(const fs::path& path, std::size_t held, bool deep, const ScratchDir& dir) {
  // The checks go from the file's own header to its frames and then to the other readers. They are
  // EXPECTs, so the caller gets the frames back even after a mismatch and must check their number
  // before indexing.
  const Bytes file = testing::read_file(path);
  Shown ours = shown_by_us(file);
  EXPECT_TRUE(ours.complete) << path;
  EXPECT_EQ(load_u32(file.data()), file.size()) << "the header's size";
  EXPECT_EQ(load_u16(file.data() + 6), held) << "the frame count, the ring frame apart";
  EXPECT_EQ(ours.rgb.size(), held + 1) << path;
  // Ends here on a wrong number of frames, because the comparisons below would then pair the wrong
  // frames and report one fault many times over.
  if (ours.rgb.size() != held + 1) return ours;
  EXPECT_TRUE(ours.rgb.back() == ours.rgb.front()) << "the ring frame shows the first";
  EXPECT_EQ(run({"check", path.string()}).status, 0) << path;

  // A 15-bit file is asked for as raw little-endian words, so that the stored values are compared
  // and not FFmpeg's own widening to 8 bits.
  const auto ffmpeg = zoetra::testing::ffmpeg_frames(path, ours.width, ours.height, dir.path(),
                                                     deep ? "rgb555le" : "rgb24");
  EXPECT_TRUE(ffmpeg.has_value()) << path;
  if (ffmpeg && deep) {
    EXPECT_EQ(ffmpeg->size(), ours.words.size());
    for (std::size_t f = 0; f < std::min(ffmpeg->size(), ours.words.size()); ++f) {
      std::size_t wrong = 0;
      for (std::size_t i = 0; i < ours.words[f].size(); ++i) {
        // Two bytes a word, compared whole, so a set bit 15 on one side alone counts as wrong.
        // Counting the misses makes a failure print one number a frame instead of every pixel.
        wrong += load_u16((*ffmpeg)[f].data() + 2 * i) != ours.words[f][i];
      }
      EXPECT_EQ(wrong, 0u) << "FFmpeg, frame " << f;
    }
  } else if (ffmpeg) {
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing whole frames of bytes, as
    // EXPECT_EQ would.
    EXPECT_TRUE(*ffmpeg == ours.rgb) << "FFmpeg reads " << path << " otherwise";
  }
  if (deep) return ours;
  const auto pillow = zoetra::testing::pillow_frames(path, dir.path());
  EXPECT_TRUE(pillow.has_value()) << path;
  if (!pillow) return ours;
  EXPECT_EQ(pillow->rgb.size(), held);
  // An FLI begins as false, since a 6-bit 50 shows as 203 here and as 200 when multiplied by 4. An
  // FLC stays true while all its palettes, the ring frame's included, equal the first. RGB is
  // compared when true, indices otherwise.
  bool one_palette = load_u16(file.data() + 4) != anim::kFliMagic;
  for (const anim::Palette& p : ours.palettes) one_palette = one_palette && p == ours.palettes[0];
  for (std::size_t f = 0; f < std::min(pillow->rgb.size(), held); ++f) {
    if (one_palette) {
      EXPECT_TRUE(pillow->rgb[f] == ours.rgb[f]) << "Pillow, frame " << f;
    } else {
      EXPECT_TRUE(pillow->indices[f] == ours.indices[f]) << "Pillow's indices, frame " << f;
    }
  }
  return ours;
}

// Asked by the tests that go through read_alike or take FFmpeg's frames as their reference. Those
// that compare with the converter's files or look at messages need neither reader and check only
// that export is built.
bool have_readers() {
  return zoetra::testing::have_ffmpeg() && zoetra::testing::have_pillow();
}

TEST(FlicExport, OurOwnFileToEachMember) {
  if (!testing::kExportBuilt || !have_readers()) GTEST_SKIP() << "export or a reader is missing";
  ScratchDir dir;
  const Bytes own = own_file(5, 67);
  ASSERT_TRUE(testing::write_file(dir / "ball.fli", own));
  const Shown source = shown_by_us(own);
  // Leaves out the ring frame, which repeats the first picture, so that the quality is measured
  // over the five real frames.
  const std::vector<Bytes> held(source.rgb.begin(), source.rgb.end() - 1);

  struct Case {
    std::vector<std::string> options;
    std::string out;
    double least_db;  // against the source's frames
  };
  const std::vector<Case> cases = {
      {{}, "clip.flc", 30},
      {{"--palette", "frame"}, "frame.flc", 30},
      {{"--dither"}, "dither.flc", 30},
      {{"--depth", "15"}, "deep.flc", INFINITY},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"export", (dir / "ball.fli").string(), (dir / c.out).string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const testing::RunResult result = run(args);
    ASSERT_EQ(result.status, 0) << result.err;
    // The length printed comes from the frames without the ring frame: 5 * 67 = 335 ms, shown as
    // 0.34 s.
    EXPECT_EQ(result.out,
              "wrote " + (dir / c.out).string() + ": flc" +
                  (c.out == "deep.flc" ? " (15-bit)" : "") +
                  ", 5 frames and the ring frame, 640 x 480, 0.34 s at 67 ms a frame\n");
    const Shown made = read_alike(dir / c.out, 5, c.out == "deep.flc", dir);
    ASSERT_EQ(made.rgb.size(), 6u);
    const double db = psnr(std::vector<Bytes>(made.rgb.begin(), made.rgb.end() - 1), held);
    // A floor of INFINITY passes only when no byte differs, so the 15-bit file must be exact,
    // while the 8-bit ones may lose some colour to their palettes.
    EXPECT_GE(db, c.least_db) << c.out;
  }
  // The 15-bit FLC holds our file's very words.
  const Shown deep = shown_by_us(testing::read_file(dir / "deep.flc"));
  for (std::size_t f = 0; f < 5; ++f) {
    std::vector<HiColor> words(source.words[f]);
    // Bit 15 carries no colour in a 5-5-5 word. It is cleared on the source's side only, so the
    // exported file must hold its words with the bit already clear.
    for (HiColor& w : words) w &= 0x7FFF;
    EXPECT_TRUE(deep.words[f] == words) << "frame " << f;
  }

  // An FLI fits the frames to 320 x 200 on a 4:3 screen: no bars for 640 x 480.
  ASSERT_EQ(
      run({"export", (dir / "ball.fli").string(), (dir / "small.fli").string(), "--format", "fli"})
          .status,
      0);
  // The speed checked below is a 16-bit count of seventieths: 67 ms is 67 * 70 / 1000 = 4.69 of
  // them, rounded to 5.
  const Shown small = read_alike(dir / "small.fli", 5, false, dir);
  EXPECT_EQ(small.width, 320);
  EXPECT_EQ(small.height, 200);
  EXPECT_EQ(load_u16(testing::read_file(dir / "small.fli").data() + 16), 5) << "67 ms as 5/70 s";
  // Our own file again: the very bytes.
  ASSERT_EQ(run({"export", (dir / "ball.fli").string(), (dir / "again.fli").string(), "--format",
                 "zoetra"})
                .status,
            0);
  // Equal bytes cover the header, the speed and the ring frame as well as the pictures.
  EXPECT_TRUE(testing::read_file(dir / "again.fli") == own);
}

TEST(FlicExport, EightBitFilesKeepEveryPixelAndPalette) {
  if (!testing::kExportBuilt || !have_readers()) GTEST_SKIP() << "export or a reader is missing";
  ScratchDir dir;
  // An odd width, not a multiple of 4, and a palette that changes every frame.
  const Clip odd = cycling_clip(35, 17, 5, 12);
  const Clip screen = cycling_clip(320, 200, 4, 40);
  ASSERT_TRUE(testing::write_file(dir / "odd.flc", family_file(odd, anim::FlicKind::flc, 40)));
  ASSERT_TRUE(testing::write_file(dir / "screen.fli", family_file(screen, anim::FlicKind::fli, 3)));

  struct Case {
    std::string in;
    std::vector<std::string> options;
    std::string out;
    const Clip* clip;
    int scale;
  };
  const std::vector<Case> cases = {
      {"odd.flc", {}, "odd.flc", &odd, 1},
      {"odd.flc", {"--scale", "3"}, "odd3.flc", &odd, 3},
      {"screen.fli", {}, "screen.flc", &screen, 1},
      {"screen.fli", {"--format", "fli"}, "screen.fli", &screen, 1},
  };
  for (const Case& c : cases) {
    // A folder of its own, because some outputs bear the name of an input: odd.flc would otherwise
    // be written over the file that later cases read.
    const fs::path out = dir / "out" / c.out;
    fs::create_directories(out.parent_path());
    std::vector<std::string> args = {"export", (dir / c.in).string(), out.string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const testing::RunResult result = run(args);
    ASSERT_EQ(result.status, 0) << result.err;
    const std::size_t frames = c.clip->indices.size();
    const Shown made = read_alike(out, frames, false, dir);
    ASSERT_EQ(made.indices.size(), frames + 1) << c.out;
    const auto k = static_cast<std::size_t>(c.scale);
    const bool from_fli = c.in.ends_with(".fli");
    for (std::size_t f = 0; f < frames; ++f) {
      std::size_t wrong = 0;
      const auto width = static_cast<std::size_t>(c.clip->width);
      for (std::size_t i = 0; i < made.indices[f].size(); ++i) {
        // Maps a pixel of the enlarged frame back to its source. At scale 3 and width 35 a row is
        // 105 long: i = 318 is column 3 of row 3, hence source pixel (1, 1), index 36. At scale 1
        // the divisions change nothing.
        const std::size_t x = i % (width * k) / k;
        const std::size_t y = i / (width * k) / k;
        wrong += made.indices[f][i] != c.clip->indices[f][y * width + x];
      }
      EXPECT_EQ(wrong, 0u) << c.out << ", frame " << f;
      // Entries are compared by position, so the palette must keep its order as well as its
      // colours. Anything past the clip's own entries is not looked at.
      for (std::size_t e = 0; e < c.clip->palettes[f].size(); ++e) {
        const Rgb want = c.clip->palettes[f][e];
        const Rgb got = made.palettes[f][e];
        // Whatever passed through an FLI has lost its low two bits for good, so even an FLC made
        // from it is held to the 6-bit values: a red of 37 is expected back as 36.
        const Rgb kept = from_fli ? Rgb{six(want.red), six(want.green), six(want.blue)} : want;
        EXPECT_TRUE(got.red == kept.red && got.green == kept.green && got.blue == kept.blue)
            << c.out << ", frame " << f << ", entry " << e;
      }
    }
  }
  // The FLI's speed, 3/70 s, is 43 ms in an FLC.
  EXPECT_EQ(load_u32(testing::read_file(dir / "out" / "screen.flc").data() + 16), 43u);
}

TEST(FlicExport, PalettesOfAFrameOrOfAFileAreKeptToExactly) {
  if (!testing::kExportBuilt || !have_readers()) GTEST_SKIP() << "export or a reader is missing";
  ScratchDir dir;
  const Clip odd = cycling_clip(35, 17, 5, 12);
  ASSERT_TRUE(testing::write_file(dir / "odd.flc", family_file(odd, anim::FlicKind::flc, 40)));
  // The expected colours come from the clip that was built, not from reading the file back, so a
  // mistake in reading cannot hide one in writing.
  const std::vector<Bytes> rgb = clip_rgb(odd, false);

  // A palette a frame holds each frame's 12 colours exactly.
  ASSERT_EQ(run({"export", (dir / "odd.flc").string(), (dir / "frame.flc").string(), "--palette",
                 "frame"})
                .status,
            0);
  const Shown frame = read_alike(dir / "frame.flc", 5, false, dir);
  EXPECT_TRUE(std::vector<Bytes>(frame.rgb.begin(), frame.rgb.end() - 1) == rgb);

  // A palette file: every pixel its nearest entry, and the file's entries only.
  const std::vector<Rgb> game = {{0, 0, 0},     {255, 255, 255}, {200, 40, 40},
                                 {40, 200, 40}, {40, 40, 200},   {128, 128, 0}};
  // The text form of a GIMP palette: a header, then one line an entry with its three components
  // and a name. The order of the lines gives the indices 0 to 5.
  std::string gpl = "GIMP Palette\nName: game\n#\n";
  for (const Rgb& c : game) {
    gpl += std::to_string(c.red) + " " + std::to_string(c.green) + " " + std::to_string(c.blue) +
           "\tentry\n";
  }
  ASSERT_TRUE(testing::write_file(dir / "game.gpl", Bytes(gpl.begin(), gpl.end())));
  for (const std::string format : {"flc", "fli"}) {
    const fs::path out = dir / ("game." + format);
    ASSERT_EQ(run({"export", (dir / "odd.flc").string(), out.string(), "--format", format,
                   "--palette", (dir / "game.gpl").string()})
                  .status,
              0);
    const Shown made = read_alike(out, 5, false, dir);
    // Compared for the FLC alone: the FLI's frames are fitted to 320 x 200 and its components cut
    // to 6 bits, so neither their size nor their colours match this reference.
    if (format == "flc") {
      EXPECT_TRUE(std::vector<Bytes>(made.rgb.begin(), made.rgb.end() - 1) == nearest(rgb, game));
    }
    // Both formats, ring frame included, may use no index past the six entries given. This catches
    // a pixel pointing at an unused slot even where that slot's colour looks right.
    for (const Bytes& indices : made.indices) {
      EXPECT_TRUE(
          std::all_of(indices.begin(), indices.end(), [](std::uint8_t i) { return i < 6; }));
    }
  }
}

// FFmpeg's frames of `file` as it decodes them, 8-bit RGB.
std::vector<Bytes> decoded(const fs::path& file, int width, int height, const ScratchDir& dir) {
  // A failure becomes an empty list, which the caller's check of the frame count then reports.
  return zoetra::testing::ffmpeg_frames(file, width, height, dir.path())
      .value_or(std::vector<Bytes>{});
}

TEST(FlicExport, GifFramesAndTimesAreKeptWithAPaletteAFrame) {
  if (!testing::kExportBuilt || !have_readers()) GTEST_SKIP() << "export or a reader is missing";
  ScratchDir dir;
  // Four frames of up to 256 colours each, more than 256 in all, shown for
  // 100, 100, 300 and 200 ms.
  const std::string script =
      "import sys\n"
      "from PIL import Image\n"
      "frames = []\n"
      "for k in range(4):\n"
      "    im = Image.new('RGB', (48, 32))\n"
      "    im.putdata([((x * 5 + k * 60) % 256, y * 7, k * 60) for y in range(32) for x in "
      "range(48)])\n"
      "    frames.append(im.quantize(200 + k))\n"
      "frames[0].save(sys.argv[1], save_all=True, append_images=frames[1:], loop=0,\n"
      "               duration=[100, 100, 300, 200], optimize=False, disposal=1)\n";
  ASSERT_TRUE(testing::write_file(dir / "make.py", Bytes(script.begin(), script.end())));
  ASSERT_TRUE(zoetra::testing::output_of(zoetra::testing::python() + " " +
                                         zoetra::testing::quoted(dir / "make.py") + " " +
                                         zoetra::testing::quoted(dir / "clip.gif")));
  // FFmpeg's decoding is the reference, one picture for each GIF frame whatever its duration, so
  // the repeats expected below must come from export.
  const std::vector<Bytes> gif = decoded(dir / "clip.gif", 48, 32, dir);
  ASSERT_EQ(gif.size(), 4u);

  const testing::RunResult result = run(
      {"export", (dir / "clip.gif").string(), (dir / "clip.flc").string(), "--palette", "frame"});
  ASSERT_EQ(result.status, 0) << result.err;
  // An FLC has one speed for all frames. At 100 ms the durations 100, 100, 300 and 200 take 1 + 1
  // + 3 + 2 = 7 frames, 0.70 s in all; the last two pictures are the ones written more than once.
  EXPECT_EQ(result.out, "wrote " + (dir / "clip.flc").string() +
                            ": flc, 7 frames and the ring frame, 48 x 32, 0.70 s at 100 ms a "
                            "frame\n");
  EXPECT_EQ(result.err,
            "zoetra-view: note: the flc shows every frame for 100 ms: 2 frames are written more "
            "than once, to keep the clip's times\n");
  const Shown made = read_alike(dir / "clip.flc", 7, false, dir);
  // Seven frames in the shares 1, 1, 3 and 2, then the ring frame, which is the first picture
  // again.
  const std::vector<Bytes> expected = {gif[0], gif[1], gif[2], gif[2],
                                       gif[2], gif[3], gif[3], gif[0]};
  EXPECT_TRUE(made.rgb == expected) << "every pixel of every frame, each for its time";
  EXPECT_EQ(load_u32(testing::read_file(dir / "clip.flc").data() + 16), 100u);

  // Other formats take animations only, and say how to make an FLC.
  const testing::RunResult refused =
      run({"export", (dir / "clip.gif").string(), (dir / "again.gif").string()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("a GIF: zoetra-view reads FLI, FLC and zoetra's files; zoetra-view "
                             "export " +
                             (dir / "clip.gif").string() + " OUT.flc makes an FLC of it"),
            std::string::npos)
      << refused.err;
  EXPECT_FALSE(fs::exists(dir / "again.gif"));
}

TEST(FlicExport, VideoFramesAreTakenAtTheirRate) {
  if (!testing::kExportBuilt || !have_readers()) GTEST_SKIP() << "export or a reader is missing";
  ScratchDir dir;
  // 20 frames at 25 a second last 0.80 s, the length that every case below has to keep.
  ASSERT_TRUE(zoetra::testing::output_of(
      "ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=25 -frames:v 20 -c:v libx264 "
      "-pix_fmt yuv420p " +
      zoetra::testing::quoted(dir / "clip.mp4")));
  const std::vector<Bytes> video = decoded(dir / "clip.mp4", 160, 120, dir);
  ASSERT_EQ(video.size(), 20u);
  struct Case {
    std::vector<std::string> options;
    std::string out;
    std::size_t frames;
    std::string says;
  };
  // The counts follow from 0.80 s. At 12.5 frames a second there are 10. For the FLI, 40 ms is 2.8
  // seventieths, rounded to 3; 0.80 / (3 / 70) = 18.67 gives 19 frames, which last 19 * 3 / 70 =
  // 0.81 s.
  const std::vector<Case> cases = {
      {{"--depth", "15"},
       "deep.flc",
       20,
       "flc (15-bit), 20 frames and the ring frame, 160 x 120, "
       "0.80 s at 40 ms a frame"},
      {{}, "clip.flc", 20, "flc, 20 frames and the ring frame, 160 x 120, 0.80 s at 40 ms a frame"},
      // Every other frame, at 12.5 frames a second.
      {{"--fps", "12.5"},
       "half.flc",
       10,
       "flc, 10 frames and the ring frame, 160 x 120, 0.80 s at 80 ms a frame"},
      // 3/70 s a frame, the nearest: one frame gives way, to keep the length.
      {{"--format", "fli"},
       "clip.fli",
       19,
       "fli, 19 frames and the ring frame, 320 x 200, 0.81 s at 3/70 s a frame"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"export", (dir / "clip.mp4").string(), (dir / c.out).string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const testing::RunResult result = run(args);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "wrote " + (dir / c.out).string() + ": " + c.says + "\n");
    const Shown made = read_alike(dir / c.out, c.frames, c.out == "deep.flc", dir);
    // The FLI's frames are 320 x 200 and cannot be set against the video's 160 x 120. After a
    // wrong frame count, which read_alike has already reported, the pairing below would mean
    // nothing.
    if (c.out == "clip.fli" || made.rgb.size() != c.frames + 1) continue;
    std::vector<Bytes> wanted;
    // Integer arithmetic picks the source frame: with 10 frames it takes 0, 2, 4 up to 18, with 20
    // it takes each in turn.
    for (std::size_t f = 0; f < c.frames; ++f) wanted.push_back(video[f * 20 / c.frames]);
    const double db = psnr(std::vector<Bytes>(made.rgb.begin(), made.rgb.end() - 1), wanted);
    EXPECT_GE(db, c.out == "deep.flc" ? 35 : 30) << c.out;
  }
}

// A 24-bit Targa picture of `rgb` triples, top row first.
Bytes targa(int width, int height, const Bytes& rgb) {
  zoetra::testing::TargaFile t{.width = static_cast<std::uint16_t>(width),
                               .height = static_cast<std::uint16_t>(height),
                               .depth = 24};
  for (std::size_t i = 0; i < rgb.size(); i += 3) {
    // Targa stores blue first, so each triple is turned round.
    t.pixels.insert(t.pixels.end(), {rgb[i + 2], rgb[i + 1], rgb[i]});
  }
  return t.bytes();
}

TEST(FlicExport, TheConverterMakesTheSameFileOfTheSamePictures) {
  if (!testing::kExportBuilt) GTEST_SKIP() << "export is not built";
  ScratchDir dir;
  // Pictures of 15-bit colours: our own file holds them exactly.
  for (int k = 0; k < 4; ++k) {
    ASSERT_TRUE(testing::write_file(dir / zoetra::testing::numbered("f", k, ".tga"),
                                    targa(640, 480, ball_rgb(640, 480, k))));
  }
  // Runs the converter inside the scratch folder, where its pattern and output names are looked
  // up. A failed ASSERT leaves only this lambda: the test is marked failed but goes on with the
  // lines after the call.
  const auto convert = [&](std::vector<std::string> args) {
    const auto outcome = zoetra::testing::run_program(
        {.path = ZOETRA_BIN, .args = std::move(args), .folder = dir.path()});
    ASSERT_EQ(outcome.status, 0) << outcome.describe();
  };
  // The source for export, found again as MOVIE.FLI. It has the same speed as the direct
  // conversions below, as the files could not be equal byte for byte otherwise.
  convert({"f*", "movie", "/speed=50"});
  struct Case {
    std::vector<std::string> converter;  // after the pictures
    std::vector<std::string> exported;
    std::string made;
  };
  // Options are paired by effect and not by spelling: the converter is told to fit the pictures to
  // an FLI's frame, which export does unasked.
  const std::vector<Case> cases = {
      {{"--format=flc"}, {}, "CLIP.FLC"},
      {{"--format=flc", "--palette=frame"}, {"--palette", "frame"}, "CLIP.FLC"},
      {{"--format=fli", "--fit"}, {"--format", "fli"}, "CLIP.FLI"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"f*", "clip", "/speed=50"};
    args.insert(args.end(), c.converter.begin(), c.converter.end());
    convert(args);
    // The output has no extension, so --format alone decides what is written.
    std::vector<std::string> exported = {"export", (dir / "MOVIE.FLI").string(),
                                         (dir / "exported").string(), "--format",
                                         c.made.ends_with("FLI") ? "fli" : "flc"};
    exported.insert(exported.end(), c.exported.begin(), c.exported.end());
    const testing::RunResult result = run(exported);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(testing::read_file(dir / "exported") == testing::read_file(dir / c.made))
        << c.made << " " << (c.exported.empty() ? "" : c.exported.back());
    // Two cases produce CLIP.FLC. Removing it after each makes sure that the next comparison reads
    // a file made in its own round.
    fs::remove(dir / c.made);
  }
}

// A ball moving over a pattern of 200 colours whose low three bits differ,
// 201 colours in all: an 8-bit FLC keeps them exactly, and the error
// diffusion to 15 bits moves many pixels.
Bytes few_colours_rgb(int width, int height, int k) {
  Bytes rgb;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int dx = x - width / 4 - width / 8 * k;
      const int dy = y - height / 2;
      // The squared radius is a fortieth of the picture's area, so the ball scales with it: 7680
      // at 640 x 480, a radius of about 87. It starts a quarter of the way across and moves an
      // eighth a frame.
      if (dx * dx + dy * dy < width * height / 40) {
        rgb.insert(rgb.end(), {250, 130, 7});
        // The ball's triple is already in place; going on would add a second one and shift every
        // later pixel.
        continue;
      }
      // The red is v itself, below 200, so the 200 pattern colours differ from each other and from
      // the ball, whose red is 250.
      const int v = (x * 7 + y * 3) % 200;
      rgb.insert(rgb.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(255 - v),
                             static_cast<std::uint8_t>(v * 37 % 256)});
    }
  }
  return rgb;
}

TEST(FlicExport, FifteenBitFlcIsTheConvertersAtAnySizeDitheredOrNot) {
  if (!testing::kExportBuilt) GTEST_SKIP() << "export is not built";
  // The converter draws 640 x 480 on its frame canvas, other sizes into a
  // frame of their own; export takes the same pictures from an 8-bit FLC of
  // them, which holds their colours exactly.
  for (const auto& [width, height] : {std::pair{640, 480}, std::pair{320, 240}, {203, 117}}) {
    // A new folder for each size, so that f* matches this size's three pictures and no others.
    ScratchDir dir;
    for (int k = 0; k < 3; ++k) {
      ASSERT_TRUE(testing::write_file(dir / zoetra::testing::numbered("f", k, ".tga"),
                                      targa(width, height, few_colours_rgb(width, height, k))));
    }
    const auto convert = [&](std::vector<std::string> args) {
      const auto outcome = zoetra::testing::run_program(
          {.path = ZOETRA_BIN, .args = std::move(args), .folder = dir.path()});
      ASSERT_EQ(outcome.status, 0) << outcome.describe();
    };
    // The 8-bit file that export starts from. With 201 colours it needs no reduction, so both
    // programs work from the same pixels.
    convert({"--format=flc", "f*", "clip", "/speed=50"});
    const std::string name = std::to_string(width) + " x " + std::to_string(height);
    std::vector<Bytes> made;
    for (const bool dither : {false, true}) {
      std::vector<std::string> args = {"--format=flc", "--depth=15", "f*", "deep", "/speed=50"};
      std::vector<std::string> exported = {"export", (dir / "CLIP.FLC").string(),
                                           (dir / "exported.flc").string(), "--depth", "15"};
      if (dither) {
        args.push_back("/dither");
        exported.push_back("--dither");
      }
      convert(args);
      const testing::RunResult result = run(exported);
      ASSERT_EQ(result.status, 0) << name << ": " << result.err;
      // Kept in the order of the loop: made[0] is plain and made[1] dithered.
      made.push_back(testing::read_file(dir / "DEEP.FLC"));
      EXPECT_TRUE(testing::read_file(dir / "exported.flc") == made.back())
          << name << (dither ? ", dithered" : "");
      fs::remove(dir / "DEEP.FLC");
    }
    // Without this, both programs ignoring the dither option would still agree with each other and
    // pass.
    EXPECT_FALSE(made[0] == made[1]) << name << ": the dither changed nothing";
  }
}

TEST(FlicExportOptions, WrongCombinationsAreRefusedAndNothingIsWritten) {
  if (!testing::kExportBuilt) GTEST_SKIP() << "export is not built";
  ScratchDir dir;
  // A small valid file, so that a refusal can only come from the options given with it.
  const Clip odd = cycling_clip(35, 17, 2, 5);
  ASSERT_TRUE(testing::write_file(dir / "odd.flc", family_file(odd, anim::FlicKind::flc, 40)));
  struct Case {
    std::vector<std::string> args;  // after IN
    // 2 for options that are wrong in themselves or together, 1 for the well-formed request whose
    // palette file is not there.
    int status;
    std::string says;
  };
  const std::string out = (dir / "out").string();
  // Names ending in .fli are refused in either case of letters when no format is given, since they
  // could mean the fli member or zoetra's own files.
  const std::vector<Case> cases = {
      {{out + ".fli"}, 2, "give --format fli or --format zoetra"},
      {{out + ".FLI"}, 2, "give --format fli or --format zoetra"},
      {{out + ".flc", "--format", "fli", "--depth", "15"}, 2, "--depth applies to flc only"},
      {{out + ".gif", "--depth", "8"}, 2, "--depth applies to flc only"},
      {{out + ".gif", "--palette", "frame"}, 2, "--palette applies to the 8-bit members"},
      {{out + ".flc", "--depth", "15", "--palette", "clip"}, 2, "a 15-bit flc has no palette"},
      {{out, "--format", "zoetra", "--palette", "clip"}, 2, "--palette applies"},
      {{out + ".webp", "--dither"}, 2, "--dither applies to flc, fli and zoetra"},
      {{out, "--format", "fli", "--scale", "2"}, 2, "whose frames are 320 x 200"},
      {{out, "--format", "zoetra", "--scale", "2"}, 2, "whose frames are 640 x 480"},
      {{out + ".flc", "--quality", "20"}, 2, "--quality applies to mp4 and webm only"},
      {{out + ".flc", "--palette="}, 2, "--palette takes clip, frame or a palette file"},
      {{out + ".flc", "--palette", (dir / "none.gpl").string()}, 1, "cannot use the palette"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"export", (dir / "odd.flc").string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const testing::RunResult result = run(args);
    EXPECT_EQ(result.status, c.status) << c.says << ": " << result.err;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    EXPECT_TRUE(result.out.empty());
  }
  // The input is the only name left after all the cases, which rules out partial and temporary
  // files as well as finished ones.
  EXPECT_EQ(zoetra::testing::names_in(dir.path()), (std::set<std::string>{"odd.flc"}));
}

}  // namespace
}  // namespace zoetra::view
