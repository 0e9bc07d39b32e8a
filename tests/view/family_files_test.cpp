// FLI and FLC files, built by hand from the family's public layout, read by
// our reader and by two independent ones, FFmpeg and Pillow: every frame of
// ours must equal FFmpeg's pictures and Pillow's palette indices, and both
// must equal the pictures the file was built from. Where a decoder is known
// to go wrong on a file, the case says which and why, and the bytes (the
// built pictures) decide.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "anim/reader.h"
#include "common/bytes.h"
#include "share/report.h"
#include "tests/support/reference_decoders.h"
#include "tools/family_writer.h"
#include "view/commands.h"
#include "view/extract.h"
#include "view/sheet.h"
#include "view_test_support.h"

namespace zoetra::view {
namespace {

namespace flic = zoetra::testing::flic;
using flic::Bytes;
using flic::Colour;
using flic::Indices;
using zoetra::testing::ScratchDir;

// What a frame shows: its indices and the palette in force.
struct Shown {
  Indices indices;
  std::vector<Colour> palette;  // 256
};

std::vector<std::uint8_t> rgb_of(const Shown& shown) {
  std::vector<std::uint8_t> rgb;
  for (const std::uint8_t i : shown.indices) {
    rgb.insert(rgb.end(), {shown.palette[i].red, shown.palette[i].green, shown.palette[i].blue});
  }
  return rgb;
}

// Colours as 6-bit components keep them (a multiple of 4, widened back as
// (v << 2) | (v >> 4)).
std::vector<Colour> ramp(int seed, bool six_bit) {
  std::vector<Colour> colours(256);
  for (int i = 0; i < 256; ++i) {
    Colour c{static_cast<std::uint8_t>(i * 7 + seed), static_cast<std::uint8_t>(255 - i),
             static_cast<std::uint8_t>(i * 13 + seed * 3)};
    if (six_bit) {
      const auto widen = [](std::uint8_t v) {
        const unsigned six = v >> 2;
        return static_cast<std::uint8_t>(six << 2 | six >> 4);
      };
      c = {widen(c.red), widen(c.green), widen(c.blue)};
    }
    colours[static_cast<std::size_t>(i)] = c;
  }
  return colours;
}

std::size_t at(int x, int y, int width) {
  return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
         static_cast<std::size_t>(x);
}

Indices pattern(int width, int height, int k) {
  Indices p(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      p[at(x, y, width)] = static_cast<std::uint8_t>((x / 3 + y / 2 * 5 + k) % 200);
    }
  }
  return p;
}

// Changes a box and a few scattered pixels, some on the last column.
Indices edited(Indices p, int width, int height, int k) {
  for (int y = height / 4; y < height / 2; ++y) {
    for (int x = k * 3 % width; x < std::min(width, k * 3 % width + width / 3); ++x) {
      p[at(x, y, width)] = static_cast<std::uint8_t>(201 + k);
    }
  }
  for (int y = 0; y < height; y += 3) p[at(width - 1, y, width)] ^= 0x55;
  return p;
}

struct Built {
  Bytes file;
  int width = 0;
  int height = 0;
  std::vector<Shown> frames;  // every frame the file holds, the ring frame included
};

struct FamilyCase {
  std::string name;
  std::function<Built()> build;
  bool pillow_palette = true;  // false: Pillow misses its palette changes
  // Frames Pillow is known to fail on; the frames after such a one build on
  // what it failed to read and are not compared either.
  std::vector<std::size_t> pillow_fails = {};
  bool ffmpeg_last_column = true;  // false: FFmpeg misses SS2's last-pixel words
  bool ffmpeg_reads_none = false;  // FFmpeg is known to show no frame of it
};
// Test names and failure messages show the case, not its bytes.
void PrintTo(const FamilyCase& c, std::ostream* out) {
  *out << c.name;
}

// One FLI or FLC from pictures and how each frame is coded: `code(k,
// before, after)` gives frame k's chunks. The ring frame leads back to the
// first picture when `ring`.
Built animation(
    flic::Member member, int width, int height, std::uint32_t speed,
    const std::vector<Shown>& pictures, bool ring,
    const std::function<std::vector<Bytes>(std::size_t, const Shown*, const Shown&)>& code,
    std::vector<Bytes> prefix = {}) {
  Built built;
  built.width = width;
  built.height = height;
  std::vector<Bytes> frames = std::move(prefix);
  for (std::size_t k = 0; k < pictures.size(); ++k) {
    frames.push_back(flic::frame(code(k, k == 0 ? nullptr : &pictures[k - 1], pictures[k])));
    built.frames.push_back(pictures[k]);
  }
  if (ring) {
    frames.push_back(flic::frame(code(pictures.size(), &pictures.back(), pictures.front())));
    built.frames.push_back(pictures.front());
  }
  flic::Header header;
  header.member = member;
  header.width = width;
  header.height = height;
  header.frames = static_cast<std::uint16_t>(pictures.size());
  header.speed = speed;
  built.file = flic::file(header, frames);
  return built;
}

std::vector<flic::PalettePacket> whole(const std::vector<Colour>& palette) {
  return {{0, palette}};
}

std::vector<Shown> sequence(int width, int height, int count, const std::vector<Colour>& palette) {
  std::vector<Shown> shown;
  Indices p = pattern(width, height, 0);
  for (int k = 0; k < count; ++k) {
    shown.push_back({p, palette});
    p = edited(p, width, height, k + 1);
  }
  return shown;
}

std::vector<FamilyCase> cases() {
  std::vector<FamilyCase> all;
  // FLI: 320 x 200, a BRUN key frame with a COLOR_64 palette, LC deltas.
  all.push_back({"FliBrunAndLc", [] {
                   const auto pal = ramp(1, true);
                   return animation(
                       flic::Member::fli, 320, 200, 5, sequence(320, 200, 4, pal), true,
                       [&](std::size_t k, const Shown* before, const Shown& now) {
                         if (k == 0) {
                           return std::vector<Bytes>{flic::colour_64(whole(pal)),
                                                     flic::brun(320, 200, now.indices)};
                         }
                         return std::vector<Bytes>{
                             flic::lc(320, 200, before->indices, now.indices)};
                       });
                 }});
  // BLACK first, then LC onto it; an LC frame of no lines; COPY later.
  // Pillow 9.4 fails on the frame of the BLACK chunk ("buffer overrun"):
  // by the layout it leaves every index 0, as FFmpeg shows.
  all.push_back({"FliBlackLcEmptyAndCopy",
                 [] {
                   const auto pal = ramp(2, true);
                   std::vector<Shown> pics;
                   pics.push_back({Indices(320 * 200, 0), pal});
                   pics.push_back({edited(pics[0].indices, 320, 200, 2), pal});
                   pics.push_back(pics[1]);  // no change: an LC of no lines
                   pics.push_back({pattern(320, 200, 9), pal});
                   return animation(
                       flic::Member::fli, 320, 200, 0, pics, true,
                       [&](std::size_t k, const Shown* before, const Shown& now) {
                         if (k == 0) {
                           return std::vector<Bytes>{flic::colour_64(whole(pal)), flic::black()};
                         }
                         if (k == 3) return std::vector<Bytes>{flic::copy(now.indices)};
                         return std::vector<Bytes>{
                             flic::lc(320, 200, before->indices, now.indices)};
                       });
                 },
                 true,
                 {0}});
  // FLC: SS2 deltas with line skips and repeated pairs, an even width.
  all.push_back({"FlcSs2", [] {
                   const auto pal = ramp(3, false);
                   return animation(
                       flic::Member::flc, 64, 40, 40, sequence(64, 40, 5, pal), true,
                       [&](std::size_t k, const Shown* before, const Shown& now) {
                         if (k == 0) {
                           return std::vector<Bytes>{flic::colour_256(whole(pal)),
                                                     flic::brun(64, 40, now.indices)};
                         }
                         return std::vector<Bytes>{flic::ss2(64, 40, before->indices, now.indices)};
                       });
                 }});
  // An odd width and height: SS2's last-pixel words. FFmpeg 5.1 leaves the
  // last column as it was where such a word changes it; the layout (the low
  // byte goes to the line's last pixel) and Pillow set it, so FFmpeg's last
  // column is not compared. (FFmpeg also skips a COPY chunk of an odd width,
  // "source data (595 bytes) has incorrect size", though 35 x 17 is 595
  // bytes: so the key frame is BRUN here.)
  all.push_back({"FlcSs2OddWidth",
                 [] {
                   const auto pal = ramp(4, false);
                   return animation(
                       flic::Member::flc, 35, 17, 100, sequence(35, 17, 4, pal), true,
                       [&](std::size_t k, const Shown* before, const Shown& now) {
                         if (k == 0) {
                           return std::vector<Bytes>{flic::colour_256(whole(pal)),
                                                     flic::brun(35, 17, now.indices)};
                         }
                         return std::vector<Bytes>{flic::ss2(35, 17, before->indices, now.indices)};
                       });
                 },
                 true,
                 {},
                 false});
  // The palette changes in frame 2 (two packets, the second after a skip)
  // and the pictures stay: Pillow 9.4 keeps the first palette, so only its
  // indices are compared.
  all.push_back({"FlcPaletteChangesMidFile",
                 [] {
                   const auto first = ramp(5, false);
                   auto second = first;
                   for (int i = 10; i < 20; ++i) second[static_cast<std::size_t>(i)] = {250, 0, 0};
                   for (int i = 100; i < 103; ++i)
                     second[static_cast<std::size_t>(i)] = {0, 0, 250};
                   auto pics = sequence(48, 30, 4, first);
                   for (std::size_t k = 2; k < pics.size(); ++k) pics[k].palette = second;
                   return animation(
                       flic::Member::flc, 48, 30, 67, pics, true,
                       [&](std::size_t k, const Shown* before, const Shown& now) {
                         std::vector<Bytes> chunks;
                         if (k == 0) chunks.push_back(flic::colour_256(whole(first)));
                         if (k == 2) {
                           chunks.push_back(
                               flic::colour_256({{10, std::vector<Colour>(10, Colour{250, 0, 0})},
                                                 {80, std::vector<Colour>(3, Colour{0, 0, 250})}}));
                         }
                         if (k == 4) {  // the ring frame: back to the first colours
                           chunks.push_back(flic::colour_256(whole(first)));
                         }
                         chunks.push_back(k == 0 ? flic::brun(48, 30, now.indices)
                                                 : flic::lc(48, 30, before->indices, now.indices));
                         return chunks;
                       });
                 },
                 false});
  // A prefix ahead of the first frame and a postage stamp inside it, both
  // skipped; or a chunk of a type no reader knows, skipped as FFmpeg skips
  // it. Pillow 9.4 fails on a frame holding either ("unrecognized data
  // stream"); the chunk's size says where the next chunk starts.
  for (const bool unknown : {false, true}) {
    all.push_back(
        {unknown ? "FlcUnknownChunk" : "FlcPrefixAndPostageStamp",
         [unknown] {
           const auto pal = ramp(6, false);
           return animation(
               flic::Member::flc, 40, 24, 20, sequence(40, 24, 3, pal), true,
               [&](std::size_t k, const Shown* before, const Shown& now) {
                 if (k == 0) {
                   return std::vector<Bytes>{
                       flic::skipped_chunk(unknown ? 99 : 18, unknown ? 11 : 40),
                       flic::colour_256(whole(pal)), flic::brun(40, 24, now.indices)};
                 }
                 return std::vector<Bytes>{flic::ss2(40, 24, before->indices, now.indices)};
               },
               unknown ? std::vector<Bytes>{}
                       : std::vector<Bytes>{flic::frame({flic::skipped_chunk(3, 20)}, 0xF100)});
         },
         true,
         {0}});
  }
  // No ring frame: the last counted frame ends the file.
  all.push_back({"FlcWithoutRingFrame", [] {
                   const auto pal = ramp(7, false);
                   return animation(
                       flic::Member::flc, 30, 20, 50, sequence(30, 20, 3, pal), false,
                       [&](std::size_t k, const Shown* before, const Shown& now) {
                         if (k == 0) {
                           return std::vector<Bytes>{flic::colour_256(whole(pal)),
                                                     flic::brun(30, 20, now.indices)};
                         }
                         return std::vector<Bytes>{flic::lc(30, 20, before->indices, now.indices)};
                       });
                 }});
  // One frame and no ring frame.
  all.push_back(
      {"FlcOneFrameAlone", [] {
         const auto pal = ramp(8, false);
         return animation(
             flic::Member::flc, 16, 16, 0, sequence(16, 16, 1, pal), false,
             [&](std::size_t, const Shown*, const Shown& now) {
               return std::vector<Bytes>{flic::colour_256(whole(pal)), flic::copy(now.indices)};
             });
       }});
  // The last frame's size counts the pad byte that evens it, and the file
  // ends without it; the header's size is one past the length too. Real
  // files are so (Pillow's test picture hopper.fli, an FLC of 128 x 128,
  // and what GIMP's plug-in writes); Pillow reads them, FFmpeg shows none.
  all.push_back(
      {"FlcLastFrameLacksItsPadByte",
       [] {
         // 255 colours: an odd palette chunk, and so an odd frame.
         auto pal = ramp(9, false);
         pal.back() = {0, 0, 0};
         const std::vector<Colour> stored(pal.begin(), pal.end() - 1);
         Built built = animation(flic::Member::flc, 128, 128, 40, sequence(128, 128, 1, pal), false,
                                 [&](std::size_t, const Shown*, const Shown& now) {
                                   return std::vector<Bytes>{flic::colour_256({{0, stored}}),
                                                             flic::brun(128, 128, now.indices)};
                                 });
         for (const std::size_t size_at : {std::size_t{0}, std::size_t{128}}) {
           store_u32(built.file.data() + size_at, load_u32(built.file.data() + size_at) + 1);
         }
         return built;
       },
       true,
       {},
       true,
       true});
  return all;
}

class FamilyFile : public ::testing::TestWithParam<FamilyCase> {};

// Ours: every frame's indices, palette and RGB.
std::vector<Shown> ours(const Bytes& file, anim::WalkResult& walked) {
  std::vector<Shown> shown;
  walked = anim::walk_animation(file, [&](const anim::FrameImage& picture, const anim::FrameInfo&) {
    Shown s;
    s.indices.assign(picture.indices().begin(), picture.indices().end());
    for (const anim::Rgb& c : picture.palette()) s.palette.push_back({c.red, c.green, c.blue});
    shown.push_back(std::move(s));
    return true;
  });
  return shown;
}

TEST_P(FamilyFile, EveryFrameAsTheBytesAndTheOtherReadersSayIt) {
  const FamilyCase& c = GetParam();
  const Built built = c.build();
  anim::WalkResult walked;
  const std::vector<Shown> mine = ours(built.file, walked);
  ASSERT_TRUE(walked.status) << walked.status.error().reason();
  ASSERT_EQ(mine.size(), built.frames.size());
  for (std::size_t k = 0; k < mine.size(); ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    EXPECT_EQ(mine[k].indices, built.frames[k].indices);
    EXPECT_EQ(rgb_of(mine[k]), rgb_of(built.frames[k]));
  }

  ScratchDir dir;
  const auto path = dir.path() / "file.flc";
  zoetra::testing::write_file(path, built.file);

  // The sheet at scale 1 holds every frame the file holds, as it is, though
  // its header counts the ring frame whether there is one or not.
  const auto sheet =
      testing::run({"sheet", path.string(), (dir.path() / "s.png").string(), "--scale", "1"});
  ASSERT_EQ(sheet.status, kExitOk) << sheet.err;
  const auto layout = plan_sheet(mine.size(), 1, 0, built.width, built.height);
  ASSERT_TRUE(layout);
  EXPECT_NE(sheet.out.find(": " + std::to_string(layout->width) + " x " +
                           std::to_string(layout->height) + " pixels, " +
                           (mine.size() == 1 ? std::string("1 frame")
                                             : std::to_string(mine.size()) + " frames")),
            std::string::npos)
      << sheet.out;
  const auto drawn = testing::read_png(dir.path() / "s.png");
  ASSERT_TRUE(drawn.ok);
  for (std::size_t k = 0; k < mine.size(); ++k) {
    const auto column = static_cast<std::uint32_t>(k % static_cast<std::size_t>(layout->columns));
    const auto row = static_cast<std::uint32_t>(k / static_cast<std::size_t>(layout->columns));
    const auto u = [](int v) { return static_cast<std::uint32_t>(v); };
    const std::uint32_t left = u(kSheetMargin) + column * u(layout->cell_width + kSheetGap) +
                               u(layout->cell_width - layout->thumb_width) / 2;
    const std::uint32_t top = u(kSheetMargin) + row * u(layout->cell_height + kSheetGap);
    const std::vector<std::uint8_t> expected = rgb_of(mine[k]);
    std::vector<std::uint8_t> cell;
    for (std::uint32_t y = 0; y < static_cast<std::uint32_t>(built.height); ++y) {
      const auto from =
          drawn.rgb.begin() + static_cast<std::ptrdiff_t>(((top + y) * drawn.width + left) * 3);
      cell.insert(cell.end(), from, from + built.width * 3);
    }
    EXPECT_EQ(cell, expected) << "the sheet's frame " << k;
  }

  if (zoetra::testing::have_ffmpeg()) {
    const auto theirs = zoetra::testing::ffmpeg_frames(path, built.width, built.height, dir.path());
    ASSERT_TRUE(theirs.has_value());
    ASSERT_EQ(theirs->size(), c.ffmpeg_reads_none ? 0 : mine.size());
    for (std::size_t k = 0; k < theirs->size(); ++k) {
      std::vector<std::uint8_t> expected = rgb_of(mine[k]);
      std::vector<std::uint8_t> shown = (*theirs)[k];
      if (!c.ffmpeg_last_column && shown.size() == expected.size()) {
        for (std::size_t y = 0; y < static_cast<std::size_t>(built.height); ++y) {
          const auto width = static_cast<std::size_t>(built.width);
          const std::size_t last = (y * width + width - 1) * 3;
          std::copy_n(expected.begin() + static_cast<std::ptrdiff_t>(last), 3,
                      shown.begin() + static_cast<std::ptrdiff_t>(last));
        }
      }
      EXPECT_EQ(shown, expected) << "FFmpeg's frame " << k;
    }
  }
  if (zoetra::testing::have_pillow()) {
    const auto theirs = zoetra::testing::pillow_frames(path, dir.path());
    ASSERT_TRUE(theirs.has_value());
    // Pillow leaves the ring frame out.
    const std::size_t counted = mine.size() - (walked.closes_loop ? 1 : 0);
    ASSERT_EQ(theirs->indices.size(), counted);
    for (std::size_t k = 0; k < counted; ++k) {
      const bool known_failure =
          std::find(c.pillow_fails.begin(), c.pillow_fails.end(), k) != c.pillow_fails.end();
      EXPECT_EQ(theirs->failed[k], known_failure) << "Pillow's frame " << k;
      if (!c.pillow_fails.empty() && k >= c.pillow_fails.front()) continue;
      EXPECT_EQ(theirs->indices[k], mine[k].indices) << "Pillow's frame " << k;
      if (!c.pillow_palette) continue;
      // Pillow widens 6-bit components as v << 2 (63 gives 252); the
      // family's readers and ours give 255, as FFmpeg does.
      std::vector<std::uint8_t> expected = rgb_of(mine[k]);
      if (built.file[4] == 0x11) {
        for (auto& v : expected) v = static_cast<std::uint8_t>(v & 0xFC);
      }
      EXPECT_EQ(theirs->rgb[k], expected) << "Pillow's frame " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FamilyFile, ::testing::ValuesIn(cases()),
                         [](const auto& param_info) { return param_info.param.name; });

// The commands over an FLI file: check, info's wording, extract's pictures
// (PNG, and 8-bit colour-mapped Targa read back by Pillow), the ring frame
// left out on request, sheet and export.
TEST(FamilyCommands, EveryCommandReadsAnFliFile) {
  const Built built = cases()[0].build();  // FliBrunAndLc: 4 frames and the ring frame
  ScratchDir dir;
  const std::string path = (dir.path() / "a.fli").string();
  zoetra::testing::write_file(path, built.file);

  const auto checked = testing::run({"check", path});
  EXPECT_EQ(checked.status, kExitOk);
  EXPECT_EQ(checked.out, path + ": valid, 5 frames\n");

  const auto info = testing::run({"info", path});
  EXPECT_EQ(info.status, kExitOk) << info.err;
  for (const char* line :
       {"member      FLI (magic 0xAF11)\n", "frames      5 (4 frames and the ring frame)\n",
        "speed       5 (1/70 s units: 71.4 ms a frame, 14.0 frames a second)\n",
        "geometry    320 x 200, 8 bits per pixel\n"}) {
    EXPECT_NE(info.out.find(line), std::string::npos) << line << info.out;
  }
  EXPECT_EQ(testing::chunk_kinds_column(info.out),
            (std::vector<std::string>{"COLOR_64 BRUN", "LC", "LC", "LC", "LC"}));

  const auto tga = dir.path() / "tga";
  const auto extracted = testing::run({"extract", path, tga.string(), "--format", "tga"});
  ASSERT_EQ(extracted.status, kExitOk) << extracted.err;
  const auto png = dir.path() / "png";
  ASSERT_EQ(testing::run({"extract", path, png.string(), "--no-closing-frame"}).status, kExitOk);
  EXPECT_FALSE(std::filesystem::exists(png / "frame0004.png"));
  for (std::size_t k = 0; k < built.frames.size(); ++k) {
    SCOPED_TRACE(k);
    const auto file = tga / frame_file_name(k, 5, PictureFormat::tga);
    const auto bytes = zoetra::testing::read_file(file);
    ASSERT_GT(bytes.size(), 18u + 768u);
    EXPECT_EQ(bytes[1], 1);   // a colour map
    EXPECT_EQ(bytes[2], 1);   // colour-mapped, raw
    EXPECT_EQ(bytes[16], 8);  // bits per pixel
    if (zoetra::testing::have_pillow()) {
      const auto read = zoetra::testing::pillow_frames(file, dir.path());
      ASSERT_TRUE(read.has_value());
      ASSERT_EQ(read->indices.size(), 1u);
      EXPECT_EQ(read->indices[0], built.frames[k].indices);
      EXPECT_EQ(read->rgb[0], rgb_of(built.frames[k]));
    }
    if (k < 4) {
      const auto picture = testing::read_png(png / frame_file_name(k, 5, PictureFormat::png));
      ASSERT_TRUE(picture.ok);
      EXPECT_EQ(picture.width, 320u);
      EXPECT_EQ(picture.height, 200u);
      EXPECT_EQ(picture.rgb, rgb_of(built.frames[k]));
    }
  }

  const auto sheet = testing::run({"sheet", path, (dir.path() / "s.png").string()});
  EXPECT_EQ(sheet.status, kExitOk) << sheet.err;
  EXPECT_NE(sheet.out.find("5 frames"), std::string::npos) << sheet.out;
  const auto exported = testing::run({"export", path, (dir.path() / "a.apng").string()});
  EXPECT_EQ(exported.status, kExitOk) << exported.err;
  EXPECT_EQ(exported.out,
            "wrote " + (dir.path() / "a.apng").string() + ": apng, 4 frames, 320 x 200, 0.29 s\n");
}

// MP4 and WebM of odd sides: padded to even, said on standard error, and
// the file FFmpeg reads back is of the padded size.
// A last frame short of its pad byte: check calls the file valid and notes
// it, info too, and every command reads the frame.
TEST(FamilyCommands, ALastFrameShortOfItsPadByteIsReadWithANote) {
  const FamilyCase unpadded = cases().back();
  ASSERT_EQ(unpadded.name, "FlcLastFrameLacksItsPadByte");
  const Built built = unpadded.build();
  ScratchDir dir;
  const std::string path = (dir.path() / "hopper.fli").string();
  zoetra::testing::write_file(path, built.file);
  const std::string note = "zoetra-view: note: " + path +
                           ": its last frame lacks its pad byte: the frame's size counts one byte "
                           "past the end of the file\n";

  const auto checked = testing::run({"check", path});
  EXPECT_EQ(checked.status, kExitOk);
  EXPECT_EQ(checked.out, path + ": valid, 1 frame\n");
  EXPECT_EQ(checked.err, note);

  const auto info = testing::run({"info", path});
  EXPECT_EQ(info.status, kExitOk);
  EXPECT_EQ(info.err, note);
  // The frame's bytes are those the file holds.
  EXPECT_NE(
      info.out.find("     0        128       2     " + std::to_string(built.file.size() - 128)),
      std::string::npos)
      << info.out;
  EXPECT_EQ(testing::chunk_kinds_column(info.out), std::vector<std::string>{"COLOR_256 BRUN"});

  const auto png = dir.path() / "png";
  ASSERT_EQ(testing::run({"extract", path, png.string()}).status, kExitOk);
  const auto picture = testing::read_png(png / frame_file_name(0, 1, PictureFormat::png));
  ASSERT_TRUE(picture.ok);
  EXPECT_EQ(picture.rgb, rgb_of(built.frames[0]));
  EXPECT_EQ(testing::run({"sheet", path, (dir.path() / "s.png").string()}).status, kExitOk);
  if (testing::kExportBuilt) {
    EXPECT_EQ(testing::run({"export", path, (dir.path() / "a.gif").string()}).status, kExitOk);
  }
}

TEST(FamilyCommands, VideoOfOddSidesIsPaddedToEven) {
  const Built built = cases()[3].build();  // FlcSs2OddWidth: 35 x 17
  ScratchDir dir;
  const std::string path = (dir.path() / "odd.flc").string();
  zoetra::testing::write_file(path, built.file);
  for (const char* format : {"mp4", "webm"}) {
    SCOPED_TRACE(format);
    const std::string out = (dir.path() / (std::string("odd.") + format)).string();
    const auto result = testing::run({"export", path, out});
    ASSERT_EQ(result.status, kExitOk) << result.err;
    EXPECT_EQ(result.err, "zoetra-view: note: " + std::string(format) +
                              " takes even sides: the picture of 35 x 17 is padded to 36 x 18 "
                              "with a copy of its last column and row\n");
    EXPECT_NE(result.out.find(", 36 x 18, "), std::string::npos) << result.out;
    if (!zoetra::testing::have_ffmpeg()) continue;
    const auto probe = zoetra::testing::output_of(
        "ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 " +
        zoetra::testing::quoted(out));
    ASSERT_TRUE(probe.has_value());
    EXPECT_EQ(*probe, "36,18\n");
  }
}

// Files that are laid out well but asked to be read as what this reader
// refuses, and hostile ones: each command ends with status 1 and its own
// message, never a wrong picture.
TEST(FamilyCommands, RefusedAndHostileFiles) {
  const Bytes good = cases()[2].build().file;  // FlcSs2: 64 x 40
  const auto with = [&](std::size_t at, std::initializer_list<std::uint8_t> bytes) {
    Bytes b = good;
    std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    return b;
  };
  // The first frame's first chunk (the palette) starts at 144.
  const struct {
    const char* name;
    Bytes file;
    const char* message;
  } refusals[] = {
      {"Depth16", with(12, {16, 0}), "not supported: FLC file of depth 16: only 8-bit FLI"},
      {"Depth24Fli",
       [&] {
         Bytes b = with(12, {24, 0});
         b[4] = 0x11;
         return b;
       }(),
       "not supported: FLI file of depth 24"},
      {"TooLarge", with(8, {0xFF, 0xFF, 0xFF, 0xFF}), "too large: picture of 65535 x 65535 pixels"},
      {"NoPixels", with(8, {0, 0}), "invalid at byte 8: picture of 0 x 40 pixels has no pixels"},
      {"FrameSizeOverflows", with(128, {0xFF, 0xFF, 0xFF, 0xFF}),
       "invalid at byte 128: frame 0: frame size 4294967295 runs past the end of the file"},
      {"ChunkPastFrame", with(144, {0xFF, 0xFF, 0, 0}),
       "invalid at byte 144: frame 0: chunk 0: chunk size 65535 runs past the end of the frame"},
      {"ChunkSizeZero", with(144, {0, 0, 0, 0}),
       "frame 0: chunk 0: chunk size 0 is shorter than the 6-byte chunk header"},
      {"PalettePast256", with(152, {1, 0}),
       "frame 0: chunk 0: palette packet of 256 colours from colour 1 runs past colour 255"},
      {"BadFrameMagic", with(132, {0x34, 0x12}),
       "invalid at byte 132: frame 0: bad frame magic 0x1234"},
  };
  ScratchDir dir;
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.name);
    const std::string path = (dir.path() / (std::string(r.name) + ".flc")).string();
    zoetra::testing::write_file(path, r.file);
    const auto checked = testing::run({"check", path});
    EXPECT_EQ(checked.status, kExitFailure);
    EXPECT_NE(checked.out.find(r.message), std::string::npos) << checked.out;
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"info", path},
          {"extract", path, (dir.path() / r.name).string()},
          {"sheet", path, (dir.path() / (std::string(r.name) + ".png")).string()},
          {"export", path, (dir.path() / (std::string(r.name) + ".gif")).string()}}) {
      const auto result = testing::run(command);
      EXPECT_EQ(result.status, kExitFailure) << command[0];
      EXPECT_NE(result.err.find(r.message), std::string::npos) << command[0] << ": " << result.err;
    }
  }
}

}  // namespace
}  // namespace zoetra::view
