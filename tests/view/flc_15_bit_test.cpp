// 15-bit FLC files, built by hand from the family's layout with the chunk
// kinds such files hold, read by our reader and by FFmpeg, the reader that
// shows them (Pillow reads none): every frame of ours must equal FFmpeg's
// RGB555 words and the pictures the file was built from, and every command
// reads them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "anim/reader.h"
#include "common/bytes.h"
#include "tests/support/reference_decoders.h"
#include "tools/family_writer.h"
#include "view/commands.h"
#include "view/extract.h"
#include "view_test_support.h"

namespace zoetra::view {
namespace {

namespace flic = zoetra::testing::flic;
using flic::Bytes;
using flic::Words;
using zoetra::testing::ScratchDir;

Words pattern(int width, int height, int k) {
  Words p(flic::row_start(height, width));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      p[flic::row_start(y, width) + static_cast<std::size_t>(x)] =
          static_cast<std::uint16_t>((x * 3 + k) % 32 << 10 | (y * 2 + k) % 32 << 5 | (x + y) % 32);
    }
  }
  return p;
}

// Changes a box and every third pixel of the last column.
Words edited(Words p, int width, int height, int k) {
  for (int y = height / 4; y < height / 2; ++y) {
    for (int x = k * 5 % width; x < std::min(width, k * 5 % width + width / 3); ++x) {
      p[flic::row_start(y, width) + static_cast<std::size_t>(x)] =
          static_cast<std::uint16_t>(0x7C00 + k);
    }
  }
  for (int y = 0; y < height; y += 3) {
    p[flic::row_start(y, width) + static_cast<std::size_t>(width - 1)] ^= 0x2A5;
  }
  return p;
}

struct Built {
  Bytes file;
  int width = 0;
  int height = 0;
  std::vector<Words> frames;  // every frame the file holds, the ring frame included
};

struct WordCase {
  std::string name;
  std::function<Built()> build;
};
void PrintTo(const WordCase& c, std::ostream* out) {
  *out << c.name;
}

// A 15-bit FLC of `pictures`, frame k coded by `code(k, before, after)`;
// the ring frame leads back to the first picture when `ring`.
Built animation(
    int width, int height, const std::vector<Words>& pictures, bool ring,
    const std::function<std::vector<Bytes>(std::size_t, const Words*, const Words&)>& code) {
  Built built{{}, width, height, pictures};
  std::vector<Bytes> frames;
  for (std::size_t k = 0; k < pictures.size(); ++k) {
    frames.push_back(flic::frame(code(k, k == 0 ? nullptr : &pictures[k - 1], pictures[k])));
  }
  if (ring) {
    frames.push_back(flic::frame(code(pictures.size(), &pictures.back(), pictures.front())));
    built.frames.push_back(pictures.front());
  }
  flic::Header header;
  header.width = width;
  header.height = height;
  header.frames = static_cast<std::uint16_t>(pictures.size());
  header.speed = 40;
  header.depth = 15;
  built.file = flic::file(header, frames);
  return built;
}

std::vector<Words> sequence(int width, int height, int count) {
  std::vector<Words> pictures = {pattern(width, height, 0)};
  for (int k = 1; k < count; ++k) pictures.push_back(edited(pictures.back(), width, height, k));
  return pictures;
}

std::vector<WordCase> cases() {
  return {
      // The run-length key frame and SS2 deltas of single pixels.
      {"DtaBrunAndSs2",
       [] {
         return animation(48, 30, sequence(48, 30, 4), true,
                          [](std::size_t k, const Words* before, const Words& now) {
                            if (k == 0) return std::vector<Bytes>{flic::brun(48, 30, now)};
                            return std::vector<Bytes>{flic::ss2(48, 30, *before, now)};
                          });
       }},
      // An odd width: a palette chunk, which means nothing here, beside a
      // key frame whose words are stored with bit 15 set; DTA_LC deltas,
      // BLACK and a delta from black.
      {"OddWidthDtaLcAndBlack",
       [] {
         std::vector<Words> pictures = sequence(35, 17, 2);
         pictures.push_back(Words(35 * 17, 0));
         pictures.push_back(pattern(35, 17, 7));
         return animation(
             35, 17, pictures, true, [](std::size_t k, const Words* before, const Words& now) {
               if (k == 0) {
                 Words stored = now;
                 for (auto& w : stored) w |= 0x8000;
                 return std::vector<Bytes>{
                     flic::colour_256({{0, std::vector<flic::Colour>(256, {200, 10, 10})}}),
                     flic::brun(35, 17, stored)};
               }
               if (k == 2) return std::vector<Bytes>{flic::black()};
               return std::vector<Bytes>{flic::ss2(35, 17, *before, now, 27)};
             });
       }},
      // Raw frames of both copy kinds, the first stored with bit 15 set, at
      // an even width (FFmpeg reads a raw frame of an odd width as if its
      // lines were a pixel longer).
      {"Copies",
       [] {
         std::vector<Words> pictures = sequence(22, 9, 1);
         pictures.push_back(pattern(22, 9, 5));
         return animation(22, 9, pictures, true,
                          [](std::size_t k, const Words* before, const Words& now) {
                            if (k == 0) {
                              Words stored = now;
                              for (auto& w : stored) w |= 0x8000;
                              return std::vector<Bytes>{flic::copy(stored, 26)};
                            }
                            if (k == 1) return std::vector<Bytes>{flic::copy(now)};
                            return std::vector<Bytes>{flic::ss2(22, 9, *before, now)};
                          });
       }},
      // One frame and no ring frame.
      {"OneFrameAlone",
       [] {
         return animation(16, 16, sequence(16, 16, 1), false,
                          [](std::size_t, const Words*, const Words& now) {
                            return std::vector<Bytes>{flic::brun(16, 16, now)};
                          });
       }},
  };
}

std::vector<std::uint8_t> rgb_of(const Words& words) {
  std::vector<std::uint8_t> rgb;
  for (const std::uint16_t w : words) {
    rgb.insert(rgb.end(), {expand5(red_of(w)), expand5(green_of(w)), expand5(blue_of(w))});
  }
  return rgb;
}

class WordFile : public ::testing::TestWithParam<WordCase> {};

TEST_P(WordFile, EveryFrameAsTheBytesAndFfmpegSayIt) {
  const Built built = GetParam().build();
  std::vector<Words> mine;
  const anim::WalkResult walked =
      anim::walk_animation(built.file, [&](const auto& picture, const anim::FrameInfo&) {
        EXPECT_EQ(picture.kind(), anim::ImageKind::rgb555);
        mine.emplace_back(picture.words().begin(), picture.words().end());
        return true;
      });
  ASSERT_TRUE(walked.status) << walked.status.error().reason();
  ASSERT_EQ(mine, built.frames);

  if (!zoetra::testing::have_ffmpeg()) return;
  ScratchDir dir;
  const auto path = dir.path() / "file.flc";
  zoetra::testing::write_file(path, built.file);
  const auto theirs =
      zoetra::testing::ffmpeg_frames(path, built.width, built.height, dir.path(), "rgb555le");
  ASSERT_TRUE(theirs.has_value());
  ASSERT_EQ(theirs->size(), mine.size());
  for (std::size_t k = 0; k < mine.size(); ++k) {
    Words shown((*theirs)[k].size() / 2);
    for (std::size_t i = 0; i < shown.size(); ++i) {
      shown[i] = static_cast<std::uint16_t>(load_u16((*theirs)[k].data() + 2 * i) & 0x7FFF);
    }
    EXPECT_EQ(shown, mine[k]) << "FFmpeg's frame " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, WordFile, ::testing::ValuesIn(cases()),
                         [](const auto& param_info) { return param_info.param.name; });

// check, info, extract (PNG and 16-bit Targa), sheet and export over a
// 15-bit FLC.
TEST(WordCommands, EveryCommandReadsA15BitFlc) {
  const Built built = cases()[0].build();  // 48 x 30, 4 frames and the ring frame
  ScratchDir dir;
  const std::string path = (dir.path() / "a.flc").string();
  zoetra::testing::write_file(path, built.file);

  const auto checked = testing::run({"check", path});
  EXPECT_EQ(checked.status, kExitOk);
  EXPECT_EQ(checked.out, path + ": valid, 5 frames\n");

  const auto info = testing::run({"info", path});
  EXPECT_EQ(info.status, kExitOk) << info.err;
  EXPECT_NE(info.out.find("geometry    48 x 30, 15 bits per pixel\n"), std::string::npos)
      << info.out;
  EXPECT_EQ(testing::chunk_kinds_column(info.out),
            (std::vector<std::string>{"DTA_BRUN", "SS2", "SS2", "SS2", "SS2"}));

  const auto png = dir.path() / "png";
  ASSERT_EQ(testing::run({"extract", path, png.string()}).status, kExitOk);
  const auto tga = dir.path() / "tga";
  ASSERT_EQ(testing::run({"extract", path, tga.string(), "--format", "tga"}).status, kExitOk);
  for (std::size_t k = 0; k < built.frames.size(); ++k) {
    SCOPED_TRACE(k);
    const auto picture = testing::read_png(png / frame_file_name(k, 5, PictureFormat::png));
    ASSERT_TRUE(picture.ok);
    EXPECT_EQ(picture.width, 48u);
    EXPECT_EQ(picture.rgb, rgb_of(built.frames[k]));
    const auto bytes = zoetra::testing::read_file(tga / frame_file_name(k, 5, PictureFormat::tga));
    ASSERT_EQ(bytes.size(), 18u + 48u * 30u * 2u);
    EXPECT_EQ(bytes[2], 2);    // true colour, raw
    EXPECT_EQ(bytes[16], 16);  // bits per pixel
    const bool top_first = (bytes[17] & 0x20) != 0;
    Words words;
    for (int y = 0; y < 30; ++y) {
      const int row = top_first ? y : 29 - y;
      for (int x = 0; x < 48; ++x) {
        words.push_back(
            load_u16(bytes.data() + 18 +
                     (static_cast<std::size_t>(row) * 48 + static_cast<std::size_t>(x)) * 2));
      }
    }
    EXPECT_EQ(words, built.frames[k]);
  }

  const auto sheet = testing::run({"sheet", path, (dir.path() / "s.png").string()});
  EXPECT_EQ(sheet.status, kExitOk) << sheet.err;
  if (!testing::kExportBuilt) return;
  const auto exported = testing::run({"export", path, (dir.path() / "a.apng").string()});
  EXPECT_EQ(exported.status, kExitOk) << exported.err;
  EXPECT_EQ(exported.out,
            "wrote " + (dir.path() / "a.apng").string() + ": apng, 4 frames, 48 x 30, 0.16 s\n");
  if (!zoetra::testing::have_ffmpeg()) return;
  const auto decoded = zoetra::testing::ffmpeg_frames(dir.path() / "a.apng", 48, 30, dir.path());
  ASSERT_TRUE(decoded.has_value());
  ASSERT_EQ(decoded->size(), 4u);
  for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ((*decoded)[k], rgb_of(built.frames[k])) << k;
}

}  // namespace
}  // namespace zoetra::view
