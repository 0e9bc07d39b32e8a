// The converter's FLIC members through the built program: the options and
// their wrong combinations, the files made and what other programs read of
// them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "anim/reader.h"
#include "common/bytes.h"
#include "common/pixel.h"
#include "driver/options.h"
#include "tests/support/converter_console.h"
#include "tests/support/program.h"
#include "tests/support/reference_decoders.h"
#include "tests/support/scratch_dir.h"
#include "tools/targa_file.h"

namespace zoetra::driver {
namespace {

namespace fs = std::filesystem;
using testing::Outcome;
using testing::read_file;
using testing::run_program;
using testing::ScratchDir;
using testing::write_file;
using Bytes = std::vector<std::uint8_t>;

// Runs the built program as a process of its own, with the folder as the place where its relative
// names resolve. That is why the tests can pass bare patterns such as f* and then look for the
// output in the scratch folder.
Outcome convert(const fs::path& folder, std::vector<std::string> arguments) {
  return run_program({.path = ZOETRA_PROGRAM, .args = std::move(arguments), .folder = folder});
}

// A 24-bit Targa picture of `rgb` triples, top row first.
Bytes targa(int width, int height, const Bytes& rgb) {
  testing::TargaFile t{.width = static_cast<std::uint16_t>(width),
                       .height = static_cast<std::uint16_t>(height),
                       .depth = 24};
  // Targa stores a pixel as blue, green, red, so each triple is turned round. The length of rgb
  // must be a multiple of 3, or the last step would read past its end.
  for (std::size_t i = 0; i < rgb.size(); i += 3) {
    t.pixels.insert(t.pixels.end(), {rgb[i + 2], rgb[i + 1], rgb[i]});
  }
  return t.bytes();
}

// Pixel art: a few colours, a block that moves frame by frame.
std::vector<Bytes> pixel_art(int width, int height, int frames) {
  const std::vector<Rgb> colours = {{12, 34, 56}, {200, 10, 10}, {250, 250, 0}, {0, 128, 255}};
  std::vector<Bytes> pictures;
  for (int f = 0; f < frames; ++f) {
    Bytes rgb;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // The block is 4 by 4 pixels in rows 2 to 5 and moves two columns a frame: columns 0 to 3
        // in frame 0, 2 to 5 in frame 1.
        const bool block = x >= f * 2 && x < f * 2 + 4 && y >= 2 && y < 6;
        // The background switches between colours 0 and 2 every three columns, shifted by one step
        // on each row: (x / 3 + y) % 2 is 0 or 1, and doubling it gives index 0 or 2.
        const Rgb c = block ? colours[1] : colours[static_cast<std::size_t>((x / 3 + y) % 2 * 2)];
        rgb.insert(rgb.end(), {c.red, c.green, c.blue});
      }
    }
    // Nine bytes of 255 make the first three pixels of the last frame white, a colour the earlier
    // frames do not have. A palette taken from the first frame alone would miss it. The picture
    // must have at least three pixels.
    if (f == frames - 1) std::fill(rgb.begin(), rgb.begin() + 9, colours[3].blue);
    pictures.push_back(std::move(rgb));
  }
  return pictures;
}

// Returns void because ASSERT_TRUE needs a function that does. A failed write ends this helper
// only; the calling test goes on, with the failure recorded.
void write_pictures(const fs::path& folder, int width, int height, const std::vector<Bytes>& rgb) {
  for (std::size_t i = 0; i < rgb.size(); ++i) {
    ASSERT_TRUE(write_file(folder / testing::numbered("f", static_cast<int>(i), ".tga"),
                           targa(width, height, rgb[i])));
  }
}

std::set<std::string> names(const fs::path& folder) {
  return testing::names_in(folder);
}

TEST(FlicOptions, WrongCombinationsEndAtOnceWithTheirCause) {
  ScratchDir dir;
  // The pictures themselves are good, so a run that fails here fails for its options or its
  // palette file.
  write_pictures(dir.path(), 8, 8, pixel_art(8, 8, 2));
  ASSERT_TRUE(write_file(dir / "bad.gpl", Bytes{'n', 'o', '\n'}));
  std::string many = "GIMP Palette\n";
  // 257 entries, one more than a palette of 256 holds. The modulo keeps each value within a byte
  // (entry 256 is 0 again), so the count is the one thing wrong with the file.
  for (int i = 0; i < 257; ++i) many += std::to_string(i % 256) + " 0 0\n";
  ASSERT_TRUE(write_file(dir / "many.gpl", Bytes(many.begin(), many.end())));
  const std::set<std::string> before = names(dir.path());
  struct Row {
    std::vector<std::string> arguments;
    std::string says;
  };
  // The text is looked for anywhere in the error output, so a row may give just the start or the
  // telling part of a message. The two speed rows each go one past their own limit: 65,535 with an
  // FLC, 200 without a format.
  const std::vector<Row> rows = {
      {{"--format=gif"}, "Invalid --format= option."},
      {{"--format=flc", "--depth=16"}, "Invalid --depth= option."},
      {{"--format=fli", "--depth=15"}, "--depth=15 needs --format=flc."},
      {{"--depth=15"}, "--depth=15 needs --format=flc."},
      {{"--format=fli", "--size=64x64"}, "--size= needs --format=flc."},
      {{"--size=64x64"}, "--size= needs --format=flc."},
      {{"--format=flc", "--size=0x5"}, "Invalid --size=WxH option."},
      {{"--palette=clip"}, "--palette= needs --format=flc or --format=fli at 8 bits."},
      {{"--format=flc", "--depth=15", "--palette=frame"},
       "--palette= needs --format=flc or --format=fli at 8 bits."},
      {{"--transparent=3"}, "--transparent= needs --format=flc or --format=fli at 8 bits."},
      {{"--format=flc", "--transparent=256"}, "Invalid --transparent=N option."},
      {{"--format=flc", "--palette=missing.gpl"}, "Cannot use the palette: "},
      {{"--format=flc", "--palette=bad.gpl"}, "Cannot use the palette: "},
      {{"--format=flc", "--palette=many.gpl"}, "Cannot use the palette: "},
      {{"--format=flc", "/speed=65536"}, "(n is 0 to 65,535: the milliseconds"},
      {{"/speed=201"}, "(n is 0 to 200: the milliseconds"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> arguments = row.arguments;
    arguments.insert(arguments.end(), {"f*", "out"});
    const Outcome run = convert(dir.path(), arguments);
    EXPECT_TRUE(run.exited && run.status == 1) << row.says << ": " << run.describe();
    EXPECT_NE(run.err.find(row.says), std::string::npos) << run.err;
    // No "Reading" in the output shows that the run ended before it reported a picture, and the
    // unchanged set of names shows that it left neither an output nor a temporary file behind.
    EXPECT_EQ(run.out.find("Reading"), std::string::npos) << row.says;
    EXPECT_EQ(names(dir.path()), before) << row.says;
  }
}

TEST(FlicOptions, NamesSpeedsAndClosingLinesOfEachMember) {
  ScratchDir dir;
  // An FLI is 320 x 200, so pictures of that size let the same files serve the FLI rows without
  // --fit.
  write_pictures(dir.path(), 320, 200, pixel_art(320, 200, 2));
  struct Row {
    std::vector<std::string> arguments;
    std::string file;
    std::string closing;
    std::string warning;
  };
  // Two pictures count as 3 frames because the ring frame, which leads back to the first picture,
  // is included. For /speed=67 the FLI stores 67 x 70 / 1000 = 4.69, rounded to 5, and 5/70 s is
  // reported back as 71 ms.
  const std::vector<Row> rows = {
      {{"--format=flc", "/speed=1000"},
       "MOVIE.FLC",
       "Wrote MOVIE.FLC, an 8-bit FLC: 3 frames, ",
       ""},
      {{"--format=fli", "/speed=67"}, "MOVIE.FLI", "at 5/70 s a frame (71 ms).", ""},
      // No wait stored (an FLI's 5 ms rounds to 0/70 s): what players make of it.
      {{"--format=flc"},
       "MOVIE.FLC",
       " bytes, speed 0: players choose the rate (zoetra-view 60 frames a second).\n",
       ""},
      {{"--format=fli", "/speed=5"},
       "MOVIE.FLI",
       " bytes, speed 0: players choose the rate (zoetra-view 60 frames a second).\n",
       ""},
      {{"--format=flc", "--depth=15", "/speed=40"},
       "MOVIE.FLC",
       "Wrote MOVIE.FLC, a 15-bit FLC: 3 frames, ",
       ""},
      {{"--format=flc"},
       "MOVIE.FLI",
       "an 8-bit FLC",
       "Warning: MOVIE.FLI holds an FLC, whose extension is .FLC.\n"},
      {{"--format=fli"},
       "MOVIE.FLC",
       "an FLI",
       "Warning: MOVIE.FLC holds an FLI, whose extension is .FLI; --format=flc writes an FLC.\n"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> arguments = row.arguments;
    // A row with a warning gives the output name with its extension, since the mismatch is what it
    // tests. The other rows pass a bare "movie" and so also check that the program adds the
    // extension that fits the format.
    const bool named = !row.warning.empty();
    arguments.insert(arguments.end(), {"f*", named ? row.file : "movie"});
    const Outcome run = convert(dir.path(), arguments);
    ASSERT_TRUE(run.exited && run.status == 0) << run.describe();
    EXPECT_NE(run.out.find(row.closing), std::string::npos) << run.out;
    if (named) {
      EXPECT_NE(run.err.find(row.warning), std::string::npos) << run.err;
    }
    const Bytes file = read_file(dir / row.file);
    // A FLIC header takes 128 bytes; a shorter file could not be an animation at all.
    ASSERT_GE(file.size(), 128u) << row.file;
    const anim::WalkResult walk = anim::walk_animation(file);
    // The 15-bit file is left out of this walk. Its pixels are checked through FFmpeg in
    // FifteenBitFlcHoldsThePixelsOfOurOwnFile.
    if (row.closing.find("15-bit") == std::string::npos) {
      EXPECT_TRUE(walk.complete()) << row.file;
    }
    // Several rows write the same name. Removing the file makes sure that the next row reads what
    // its own run wrote.
    fs::remove(dir / row.file);
  }
  // Our own file under .FLC: the folder as typed, the name in capitals, as
  // in every message.
  fs::create_directory(dir / "sub");
  const Outcome own = convert(dir.path(), {"f*", "sub/movie.flc"});
  ASSERT_EQ(own.status, 0) << own.describe();
  EXPECT_EQ(own.err,
            "Warning: sub/MOVIE.FLC holds zoetra's own 640 x 480 file, whose extension is .FLI; "
            "--format=flc writes an FLC.\n");
  // The word at offset 4 is the file type. It shows that the .FLC extension brought the warning
  // but did not change the format written.
  EXPECT_EQ(load_u16(read_file(dir / "sub/MOVIE.FLC").data() + 4), 0xAF44);
  // An FLI stores round(n x 70 / 1000).
  ASSERT_TRUE(convert(dir.path(), {"--format=fli", "/speed=1000", "f*", "a"}).status == 0);
  // The speed is at offset 16 of the header: 1000 ms x 70 / 1000 is 70.
  EXPECT_EQ(load_u16(read_file(dir / "A.FLI").data() + 16), 70);
  // An earlier FLC may be replaced, and by another member.
  ASSERT_TRUE(convert(dir.path(), {"--format=flc", "f*", "b"}).status == 0);
  // B.FLC is there from the run before. The type word then proves that the file was really
  // replaced, which the exit status alone would not.
  const Outcome again = convert(dir.path(), {"f*", "b.flc"});
  EXPECT_EQ(again.status, 0) << again.describe();
  EXPECT_EQ(load_u16(read_file(dir / "B.FLC").data() + 4), 0xAF44);
}

TEST(FlicFiles, PixelArtIsKeptExactlyAndReadAlikeByEveryReader) {
  ScratchDir dir;
  const int width = 33;
  const int height = 9;
  const std::vector<Bytes> pictures = pixel_art(width, height, 4);
  write_pictures(dir.path(), width, height, pictures);
  for (const std::string format : {"flc", "fli-fit"}) {
    const bool fli = format == "fli-fit";
    // An FLC takes the size of the pictures, while an FLI has a fixed one, so the 33 x 9 pictures
    // need --fit there. Fitting changes the pixels, which is why the exact comparison with the
    // sources below is for the FLC alone.
    std::vector<std::string> arguments = {"--format=" + std::string(fli ? "fli" : "flc"), "/pp"};
    if (fli) arguments.push_back("--fit");
    arguments.insert(arguments.end(), {"f*", "clip"});
    const Outcome run = convert(dir.path(), arguments);
    ASSERT_EQ(run.status, 0) << run.describe();
    const fs::path path = dir / (fli ? "CLIP.FLI" : "CLIP.FLC");
    // The frame count at offset 6 leaves the ring frame out. With /pp the clip runs forward and
    // back without repeating its ends: 0, 1, 2, 3, 2, 1.
    const Bytes file = read_file(path);
    // 4 pictures with /pp: 6 frames and the ring frame.
    EXPECT_EQ(load_u16(file.data() + 6), 6);
    std::vector<Bytes> ours;
    const anim::WalkResult walk =
        anim::walk_animation(file, [&](const anim::FrameImage& image, const anim::FrameInfo&) {
          // Each decoded frame becomes tightly packed RGB rows, the layout in which FFmpeg's and
          // Pillow's frames are compared with it.
          Bytes rgb(static_cast<std::size_t>(image.width()) *
                    static_cast<std::size_t>(image.height()) * 3);
          for (int y = 0; y < image.height(); ++y) {
            image.rgb_row(y, rgb.data() + static_cast<std::size_t>(y) * 3 *
                                              static_cast<std::size_t>(image.width()));
          }
          ours.push_back(std::move(rgb));
          return true;
        });
    ASSERT_TRUE(walk.complete());
    // Our reader hands over the ring frame as well, so there is one frame more than the header
    // counts.
    ASSERT_EQ(ours.size(), 7u);
    if (!fli) {
      // At most 256 colours: every pixel as the picture has it.
      const std::vector<std::size_t> shown = {0, 1, 2, 3, 2, 1, 0};
      for (std::size_t f = 0; f < ours.size(); ++f) {
        EXPECT_TRUE(ours[f] == pictures[shown[f]]) << "frame " << f;
      }
    }
    // Without FFmpeg the test fails rather than being skipped, so a run that passes has made the
    // comparison.
    ASSERT_TRUE(testing::have_ffmpeg());
    const int w = fli ? 320 : width;
    const int h = fli ? 200 : height;
    const auto theirs = testing::ffmpeg_frames(path, w, h, dir.path());
    ASSERT_TRUE(theirs.has_value());
    // Whole lists are compared, so FFmpeg must give the same seven frames, ring frame included,
    // and not just equal pixels in those it shows.
    EXPECT_TRUE(*theirs == ours) << format;
    const auto pillow = testing::pillow_frames(path, dir.path());
    ASSERT_TRUE(pillow.has_value());
    // Pillow goes by the header's count and gives no ring frame. Its pixels are compared for the
    // FLC; for the FLI the number of frames is all that is checked.
    ASSERT_EQ(pillow->rgb.size(), 6u);
    for (std::size_t f = 0; f < 6 && !fli; ++f) {
      EXPECT_TRUE(pillow->rgb[f] == ours[f]) << "Pillow, frame " << f;
    }
  }
}

TEST(FlicFiles, FifteenBitFlcHoldsThePixelsOfOurOwnFile) {
  // At 640 x 480 the frames are our file's; at another size, the part of
  // our file's canvas where the picture is centred, /dither's error
  // diffusion included.
  for (const auto& [width, height] : {std::pair{640, 480}, std::pair{320, 240}}) {
    ScratchDir dir;
    std::vector<Bytes> pictures;
    for (int f = 0; f < 3; ++f) {
      Bytes rgb;
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          // The ball moves by a tenth of the width a frame. At 640 x 480 its centre is at column
          // 106, 170, then 234, on row 200, and its squared radius is 2560, about 50 pixels.
          const int cx = x - width / 6 - width / 10 * f;
          const int cy = y - height * 5 / 12;
          const bool ball = cx * cx + cy * cy < width * height / 120;
          rgb.insert(rgb.end(), {static_cast<std::uint8_t>(ball ? 255 : x * 255 / (width - 1)),
                                 static_cast<std::uint8_t>(y * 255 / (height - 1)),
                                 static_cast<std::uint8_t>(ball ? 0 : (x + y) % 256)});
        }
      }
      pictures.push_back(std::move(rgb));
    }
    write_pictures(dir.path(), width, height, pictures);
    // Where the picture's top left corner lies on the 640 x 480 canvas of our own file: column
    // 160, row 120 for 320 x 240, and 0, 0 for a full-size picture.
    const std::size_t left = static_cast<std::size_t>(640 - width) / 2;
    const std::size_t top = static_cast<std::size_t>(480 - height) / 2;
    for (const bool dither : {false, true}) {
      const std::string name = std::to_string(width) + (dither ? " dithered" : "");
      std::vector<std::string> ours = {"f*", "own"};
      std::vector<std::string> flc = {"--format=flc", "--depth=15", "f*", "deep"};
      if (dither) {
        ours.push_back("/dither");
        flc.push_back("/dither");
      }
      ASSERT_EQ(convert(dir.path(), ours).status, 0) << name;
      const Outcome deep = convert(dir.path(), flc);
      ASSERT_EQ(deep.status, 0) << name << ": " << deep.describe();
      std::vector<std::vector<HiColor>> own;
      const anim::WalkResult walk = anim::walk_animation(
          read_file(dir / "OWN.FLI"), [&](const anim::FrameImage& image, const anim::FrameInfo&) {
            // The words are copied out for the whole canvas, borders included; the comparison
            // below picks out the picture's part.
            own.emplace_back(image.words().begin(), image.words().end());
            return true;
          });
      ASSERT_TRUE(walk.complete());
      const auto theirs =
          testing::ffmpeg_frames(dir / "DEEP.FLC", width, height, dir.path(), "rgb555le");
      // FFmpeg gives raw rgb555le here, two bytes a pixel with the low byte first, so the colours
      // are compared as stored and not after a conversion to 24 bits.
      ASSERT_TRUE(theirs.has_value());
      // Our file's closing frame and the FLC's ring frame both show the first picture.
      ASSERT_EQ(theirs->size(), own.size());
      for (std::size_t f = 0; f < own.size(); ++f) {
        std::size_t wrong = 0;
        for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
          for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
            const std::size_t at = y * static_cast<std::size_t>(width) + x;
            // For 320 x 240, pixel 0, 0 is word 120 x 640 + 160 = 76,960 of the canvas. The mask
            // keeps the 15 colour bits. FFmpeg's word is not masked, so its top bit must be clear
            // to match.
            const HiColor canvas = own[f][(top + y) * 640 + left + x] & 0x7FFF;
            // Differences are counted and reported once a frame, as a check for each pixel could
            // print hundreds of thousands of failures.
            wrong += load_u16((*theirs)[f].data() + 2 * at) != canvas;
          }
        }
        EXPECT_EQ(wrong, 0u) << "frame " << f << ", " << name;
      }
    }
  }
}

TEST(FlicOptions, ADamagedFirstPictureIsNamedAsOurOwnFileNamesIt) {
  // The FLC takes its size from the first picture: when that cannot be
  // read, the run ends as our own file's does, console and all.
  const Bytes good = targa(4, 2, Bytes(24, 7));
  // The eight bytes of the PNG signature and then two of the four that give the first chunk's
  // length, so the file is known as a PNG but ends inside its first chunk.
  const Bytes png_signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0};
  const std::vector<std::pair<std::string, Bytes>> damaged = {
      {"a cut PNG", png_signature},
      {"a cut Targa header", Bytes(good.begin(), good.begin() + 9)},
      {"no picture", Bytes(40, 'x')},
  };
  for (const auto& [what, bytes] : damaged) {
    ScratchDir dir;
    ASSERT_TRUE(write_file(dir / "f0.tga", bytes));
    ASSERT_TRUE(write_file(dir / "f1.tga", good));
    for (const std::string quiet : {"", "-q"}) {
      std::vector<std::string> common = {"f*", "out"};
      if (!quiet.empty()) common.insert(common.begin(), quiet);
      // The run without --format sets the standard: whatever it prints for the damaged picture,
      // each FLC variant below must print too, stream by stream.
      const Outcome own = convert(dir.path(), common);
      ASSERT_EQ(own.status, 1) << what;
      // Both streams are searched as one, so this check does not depend on which of them names the
      // picture. The comparisons below do keep them apart.
      ASSERT_NE((own.out + own.err).find("Reading f0.tga "), std::string::npos) << what;
      for (const std::vector<std::string>& member : {std::vector<std::string>{"--format=flc"},
                                                     {"--format=flc", "--depth=15"},
                                                     {"--format=flc", "--palette=frame"}}) {
        std::vector<std::string> arguments = member;
        arguments.insert(arguments.end(), common.begin(), common.end());
        const Outcome run = convert(dir.path(), arguments);
        const std::string named = what + ", " + member.back() + " " + quiet;
        EXPECT_EQ(run.status, 1) << named << ": " << run.describe();
        EXPECT_EQ(run.out, own.out) << named;
        EXPECT_EQ(run.err, own.err) << named;
        // Just the two input pictures remain, so the failed run left no output.
        EXPECT_EQ(names(dir.path()).size(), 2u) << named;
      }
    }
  }
}

TEST(FlicOptions, MoreThan65535FramesAreRefusedBeforeThePictures) {
  // 32,769 pictures with /pp make 65,536 frames; without it they fit.
  ScratchDir dir;
  const Bytes picture = targa(1, 1, {1, 2, 3});
  // With /pp, n pictures make 2n - 2 frames: 32,769 give 65,536, one more than the header's 16-bit
  // count can hold, while 32,768 would give 65,534.
  for (int i = 0; i < 32769; ++i) {
    ASSERT_TRUE(write_file(dir / testing::numbered("p", i, ".tga"), picture));
  }
  const Outcome run = convert(dir.path(), {"--format=flc", "/pp", "p*", "long"});
  EXPECT_EQ(run.status, 1) << run.describe();
  EXPECT_NE(run.err.find("at most 65,535 frames"), std::string::npos) << run.err;
  // The refusal has to come from the number of names found, before a picture is reported as being
  // read.
  EXPECT_EQ(run.out.find("Reading"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "LONG.FLC"));
}

}  // namespace
}  // namespace zoetra::driver

namespace zoetra::driver {
namespace {

// A test pattern of more colours than a palette holds: gradients and a ball.
std::vector<Bytes> test_pattern(int width, int height, int frames) {
  std::vector<Bytes> pictures;
  for (int f = 0; f < frames; ++f) {
    Bytes rgb;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // The ball starts a quarter of the way across, at half height, and moves ten pixels a
        // frame. At 160 x 120 its squared radius is 480, about 22 pixels.
        const int dx = x - width / 4 - 10 * f;
        const int dy = y - height / 2;
        const bool ball = dx * dx + dy * dy < width * height / 40;
        // Red rises from 0 to 255 across the picture and green down it, so 160 x 120 pixels have
        // thousands of colours. Both sizes must be at least 2, or the division is by zero.
        rgb.insert(rgb.end(), {static_cast<std::uint8_t>(ball ? 250 : x * 255 / (width - 1)),
                               static_cast<std::uint8_t>(y * 255 / (height - 1)),
                               static_cast<std::uint8_t>(ball ? 20 : 128)});
      }
    }
    pictures.push_back(std::move(rgb));
  }
  return pictures;
}

// One entry a frame in both lists, the ring frame included: indices[f] is to be looked up in
// palettes[f], since a FLIC may change its palette between frames.
struct Decoded {
  std::vector<Bytes> indices;
  std::vector<std::vector<Rgb>> palettes;
};

Decoded decoded(const Bytes& file) {
  Decoded out;
  const anim::WalkResult walk =
      anim::walk_animation(file, [&](const anim::FrameImage& image, const anim::FrameInfo&) {
        out.indices.emplace_back(image.indices().begin(), image.indices().end());
        out.palettes.emplace_back(image.palette().begin(), image.palette().end());
        return true;
      });
  // The function returns a value, so ASSERT_TRUE cannot be used here. A walk that stops early
  // still gives back the frames it reached, which is why callers that index into the result check
  // the number of frames first.
  EXPECT_TRUE(walk.complete());
  return out;
}

// The palette's nearest entry: least squared distance, the lower index of equals.
std::size_t nearest(const std::vector<Rgb>& palette, std::size_t entries, const std::uint8_t* c) {
  std::size_t best = 0;
  long best_distance = -1;
  // The strict comparison keeps the first of equals: for grey 5 between entries of grey 0 and grey
  // 10 both distances are 75, and the lower index stays. A best_distance of -1 means that no entry
  // has been measured yet. The palette must hold at least as many entries as asked for.
  for (std::size_t i = 0; i < entries; ++i) {
    const long r = palette[i].red - c[0];
    const long g = palette[i].green - c[1];
    const long b = palette[i].blue - c[2];
    const long d = r * r + g * g + b * b;
    if (best_distance < 0 || d < best_distance) {
      best = i;
      best_distance = d;
    }
  }
  return best;
}

TEST(FlicFiles, AClipPaletteMapsEveryPixelToItsNearestEntryAt30Decibels) {
  ScratchDir dir;
  const std::vector<Bytes> pictures = test_pattern(160, 120, 3);
  write_pictures(dir.path(), 160, 120, pictures);
  ASSERT_EQ(convert(dir.path(), {"--format=flc", "f*", "one"}).status, 0);
  ASSERT_EQ(convert(dir.path(), {"--format=flc", "f*", "two"}).status, 0);
  const Bytes file = read_file(dir / "ONE.FLC");
  EXPECT_TRUE(file == read_file(dir / "TWO.FLC")) << "the same bytes on every run";
  const Decoded read = decoded(file);
  // Three pictures and the ring frame. The pixel checks below run over the pictures and so leave
  // the ring frame out.
  ASSERT_EQ(read.indices.size(), 4u);
  // One palette for the clip: a palette chunk in the first frame alone.
  for (std::size_t f = 1; f < read.palettes.size(); ++f) {
    EXPECT_TRUE(read.palettes[f] == read.palettes[0]) << f;
  }
  double error = 0;
  std::size_t off = 0;
  for (std::size_t f = 0; f < pictures.size(); ++f) {
    for (std::size_t i = 0; i < read.indices[f].size(); ++i) {
      const std::uint8_t* source = pictures[f].data() + 3 * i;
      // The comparison adds 1 for a pixel whose stored index differs from the one worked out here.
      // Comparing indices, not colours, also checks which of two equally near entries was taken.
      off += nearest(read.palettes[f], 256, source) != read.indices[f][i];
      const Rgb shown = read.palettes[f][read.indices[f][i]];
      for (const auto& [a, b] : {std::pair{shown.red, source[0]}, std::pair{shown.green, source[1]},
                                 std::pair{shown.blue, source[2]}}) {
        error += (a - b) * (a - b);
      }
    }
  }
  EXPECT_EQ(off, 0u) << "pixels not at their nearest entry";
  // The mean is over colour channels, not pixels: 3 pictures of 160 x 120 x 3 bytes make 172,800
  // values. 30 dB then allows a mean squared error of at most 255 x 255 / 1000, about 65.
  const double mse = error / static_cast<double>(pictures.size() * pictures[0].size());
  EXPECT_GE(10 * std::log10(255.0 * 255.0 / mse), 30.0);
}

TEST(FlicFiles, RealPicturesOfFewColoursAreKeptExactly) {
  // Targa files of other programs (tests/data/targa), grey and colour-mapped,
  // stored either way up, raw and run-length: an FLC shows each as its
  // reference picture does, in our reader and in FFmpeg.
  const std::string data = std::string(ZOETRA_TEST_DATA_DIR) + "/targa/";
  // FFmpeg also decodes the reference pictures, so nothing in this test can be compared without
  // it.
  ASSERT_TRUE(testing::have_ffmpeg());
  for (const std::string kind : {"200x32_l", "200x32_p", "1x1_l"}) {
    for (const std::string way : {"_bl_raw", "_bl_rle", "_tl_raw", "_tl_rle"}) {
      const std::string name = kind + way;
      ScratchDir dir;
      // The copy is named f0.tga so that the pattern f* finds it.
      fs::copy_file(data + "tga/" + name + ".tga", dir / "f0.tga");
      const Outcome run = convert(dir.path(), {"--format=flc", "f*", "real"});
      ASSERT_EQ(run.status, 0) << name << ": " << run.describe();
      const int width = kind == "1x1_l" ? 1 : 200;
      const int height = kind == "1x1_l" ? 1 : 32;
      // One reference serves all four ways of storing a picture: 200x32_l_bl_raw and
      // 200x32_l_tl_rle must both come out as 200x32_l.ppm.
      const auto reference =
          testing::ffmpeg_frames(data + "reference/" + kind + ".ppm", width, height, dir.path());
      ASSERT_TRUE(reference && reference->size() == 1) << name;
      const Decoded read = decoded(read_file(dir / "REAL.FLC"));
      // A single picture still gets a ring frame, so two frames are decoded.
      ASSERT_EQ(read.indices.size(), 2u) << name;
      Bytes ours;
      // The indices mean nothing without their palette, so they are turned into RGB before they
      // are compared with the reference.
      for (const std::uint8_t index : read.indices[0]) {
        const Rgb c = read.palettes[0][index];
        ours.insert(ours.end(), {c.red, c.green, c.blue});
      }
      EXPECT_TRUE(ours == reference->front()) << name;
      const auto theirs = testing::ffmpeg_frames(dir / "REAL.FLC", width, height, dir.path());
      ASSERT_TRUE(theirs && !theirs->empty()) << name;
      EXPECT_TRUE(theirs->front() == reference->front()) << name << ", FFmpeg";
    }
  }
}

TEST(FlicFiles, APaletteFileOfEveryKindIsStoredAsItsEntries) {
  if (!testing::have_pillow()) GTEST_SKIP() << "needs Pillow";
  ScratchDir dir;
  const std::vector<Bytes> pictures = test_pattern(40, 30, 2);
  write_pictures(dir.path(), 40, 30, pictures);
  // Twelve colours, the same in every kind.
  std::vector<Rgb> colours;
  for (int i = 0; i < 12; ++i) {
    // The values stay within a byte up to the last colour, i = 11: 231, 35, 200. The twelve
    // colours are all different, so an entry out of place shows.
    colours.push_back({static_cast<std::uint8_t>(i * 21), static_cast<std::uint8_t>(255 - i * 20),
                       static_cast<std::uint8_t>(i % 3 * 100)});
  }
  std::string gpl = "GIMP Palette\nName: test\n#\n";
  std::string pal = "JASC-PAL\n0100\n12\n";
  // 256 entries of three bytes. The 244 after the twelve colours stay zero, which is black, and
  // they count as entries of the palette.
  Bytes act(768, 0);
  std::string list;
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const std::string c = std::to_string(colours[i].red) + " " + std::to_string(colours[i].green) +
                          " " + std::to_string(colours[i].blue);
    gpl += c + "\tc\n";
    pal += c + "\n";
    act[3 * i] = colours[i].red;
    act[3 * i + 1] = colours[i].green;
    act[3 * i + 2] = colours[i].blue;
    // The comma after the last number is harmless, as a Python list may end with one.
    list += std::to_string(colours[i].red) + "," + std::to_string(colours[i].green) + "," +
            std::to_string(colours[i].blue) + ",";
  }
  ASSERT_TRUE(write_file(dir / "game.gpl", Bytes(gpl.begin(), gpl.end())));
  ASSERT_TRUE(write_file(dir / "game.pal", Bytes(pal.begin(), pal.end())));
  ASSERT_TRUE(write_file(dir / "game.act", act));
  for (const std::string kind : {"png", "gif"}) {
    // Pillow writes a 4 x 3 picture whose twelve pixels use indices 0 to 11 once each, so every
    // colour of the palette is in use.
    ASSERT_TRUE(testing::output_of(
        testing::python() +
        " -c \"from PIL import Image; im = Image.new('P', (4, 3)); im.putpalette([" + list +
        "]); im.putdata(list(range(12))); im.save('" + (dir / ("game." + kind)).string() + "')\""));
  }
  for (const std::string kind : {"gpl", "pal", "act", "png", "gif"}) {
    const Outcome run = convert(dir.path(), {"--format=flc", "--palette=game." + kind, "f*", kind});
    ASSERT_EQ(run.status, 0) << kind << ": " << run.describe();
    const Bytes file = read_file(dir / (upper_case_copy(kind) + ".FLC"));
    // The first chunk of the first frame: the palette of the file's entries.
    // A .act file holds 256 colours, and a GIF colour table a power of 2.
    const std::size_t entries = kind == "act" ? 256 : kind == "gif" ? 16 : 12;
    // The 128-byte file header and the 16-byte frame header come first; the chunk's type follows
    // its four-byte size. Type 4 is a palette of 8-bit values.
    EXPECT_EQ(load_u16(file.data() + 128 + 16 + 4), 4) << kind;
    // After the chunk's six-byte header come a two-byte packet count and a byte of entries to
    // skip, then the number of entries. That number is one byte, so 256 is stored as 0, hence the
    // mask.
    EXPECT_EQ(file[128 + 16 + 6 + 2 + 1], entries & 0xFF) << kind;
    const Decoded read = decoded(file);
    std::size_t off = 0;
    for (std::size_t f = 0; f < pictures.size(); ++f) {
      for (std::size_t i = 0; i < read.indices[f].size(); ++i) {
        // The search covers the file's own entries alone, so a pixel mapped to a slot beyond them
        // counts as wrong, even if that slot's colour is nearer.
        off += nearest(read.palettes[f], entries, pictures[f].data() + 3 * i) != read.indices[f][i];
      }
      // Every kind must keep the twelve colours at their own indices, in the order of the file; a
      // sorted palette would fail here.
      for (std::size_t c = 0; c < colours.size(); ++c) {
        EXPECT_EQ(read.palettes[f][c], colours[c]) << kind << " entry " << c;
      }
    }
    EXPECT_EQ(off, 0u) << kind;
  }
}

}  // namespace
}  // namespace zoetra::driver
