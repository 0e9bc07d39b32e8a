// The reader on the FLIC family's files where the layout leaves it a choice:
// a last frame short of its pad byte, 15-bit FLC files and what they may not
// hold, and the chunk kinds a frame reports. What the pictures of good files
// look like is held against other programs' decoders in the viewer's tests.
#include "anim/family.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "anim/reader.h"
#include "common/bytes.h"
#include "tools/family_writer.h"

namespace zoetra::anim {
namespace {

namespace flic = zoetra::testing::flic;
using flic::Bytes;

// Adds `n` to the 32-bit field at `at`.
void add32(Bytes& file, std::size_t at, std::uint32_t n) {
  store_u32(file.data() + at, load_u32(file.data() + at) + n);
}

Bytes one_frame_flc(const std::vector<Bytes>& chunks, int width, int height,
                    std::uint16_t depth = 8) {
  flic::Header header;
  header.width = width;
  header.height = height;
  header.frames = 1;
  header.depth = depth;
  return flic::file(header, {flic::frame(chunks)});
}

// The indices of the walk's last good frame, with the walk.
struct Walked {
  WalkResult result;
  std::vector<FrameInfo> frames;
  FrameImage last;
};

Walked walk(const Bytes& file) {
  Walked walked;
  walked.result = walk_animation(file, [&](const FrameImage& picture, const FrameInfo& info) {
    walked.frames.push_back(info);
    walked.last = picture;
    return true;
  });
  return walked;
}

// A writer's slip seen in real files: the last frame's size counts the pad
// byte that would make it even, and the file ends without it (the header's
// size, one past the length, says the same). Only that byte may be missing.
TEST(FamilyPadByte, OnlyTheLastFramesPadByteMayBeMissing) {
  const flic::Indices odd = {7, 8, 9};       // a COPY chunk of 9 bytes: an odd frame
  const flic::Indices even = {7, 8, 9, 10};  // 10 bytes: an even one
  const auto unpadded = [](Bytes file, std::uint32_t counted) {
    add32(file, 0, counted);    // the header's size
    add32(file, 128, counted);  // the frame's
    return file;
  };
  const struct {
    const char* name;
    Bytes file;
    bool good;
  } cases[] = {
      {"PadByteCountedNotHeld", unpadded(one_frame_flc({flic::copy(odd)}, 3, 1), 1), true},
      {"PadByteHeld",
       [&] {
         Bytes file = unpadded(one_frame_flc({flic::copy(odd)}, 3, 1), 1);
         file.push_back(0);
         return file;
       }(),
       true},
      {"TwoBytesShort", unpadded(one_frame_flc({flic::copy(odd)}, 3, 1), 2), false},
      {"OddSizeOneShort", unpadded(one_frame_flc({flic::copy(even)}, 4, 1), 1), false},
      {"LastChunkCut",
       [&] {
         Bytes file = one_frame_flc({flic::copy(even)}, 4, 1);
         file.pop_back();
         return file;
       }(),
       false},
      {"ChunksEndBeforeTheFileDoes",
       [&] {
         Bytes file = unpadded(one_frame_flc({flic::copy(odd)}, 3, 1), 1);
         add32(file, 144, static_cast<std::uint32_t>(-1));  // the chunk one byte shorter
         return file;
       }(),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Walked walked = walk(c.file);
    if (!c.good) {
      ASSERT_FALSE(walked.result.status);
      EXPECT_EQ(walked.result.status.error().cause, Cause::frame_past_file)
          << walked.result.status.error().reason();
      EXPECT_EQ(walked.result.frames_good, 0u);
      continue;
    }
    ASSERT_TRUE(walked.result.status) << walked.result.status.error().reason();
    ASSERT_EQ(walked.frames.size(), 1u);
    const bool short_of_pad = c.file.size() % 2 != 0;
    EXPECT_EQ(walked.result.last_frame_lacks_pad_byte, short_of_pad);
    EXPECT_EQ(walked.frames[0].lacks_pad_byte, short_of_pad);
    EXPECT_EQ(walked.frames[0].length, c.file.size() - 128);
    EXPECT_EQ(std::vector<std::uint8_t>(walked.last.indices().begin(), walked.last.indices().end()),
              odd);
  }
}

// A frame short of its pad byte ends the file: when the header counts more
// frames, the next one is missing.
TEST(FamilyPadByte, AFrameAfterTheUnpaddedOneIsMissing) {
  flic::Header header;
  header.width = 3;
  header.height = 1;
  header.frames = 2;
  Bytes file = flic::file(header, {flic::frame({flic::copy(flic::Indices{1, 2, 3})})});
  add32(file, 128, 1);
  const Walked walked = walk(file);
  ASSERT_FALSE(walked.result.status);
  EXPECT_EQ(walked.result.status.error().cause, Cause::frame_header_short);
  EXPECT_EQ(walked.result.status.error().frame, 1u);
  EXPECT_EQ(walked.result.frames_good, 1u);
}

// 15-bit pixels are plain RGB555: bit 15 means nothing and is cleared, and
// a palette chunk changes nothing.
TEST(Family15Bit, WordsAreRgb555AndPalettesAreSkipped) {
  const flic::Words stored = {0x8000 | 0x7C00, 0x03E0, 0x801F, 0x7FFF};
  const Walked walked = walk(one_frame_flc(
      {flic::colour_256({{0, std::vector<flic::Colour>(256, {9, 9, 9})}}), flic::copy(stored, 26)},
      2, 2, 15));
  ASSERT_TRUE(walked.result.status) << walked.result.status.error().reason();
  EXPECT_EQ(walked.result.header->depth, 15);
  ASSERT_EQ(walked.last.kind(), ImageKind::rgb555);
  EXPECT_EQ(std::vector<HiColor>(walked.last.words().begin(), walked.last.words().end()),
            (std::vector<HiColor>{0x7C00, 0x03E0, 0x001F, 0x7FFF}));
  EXPECT_EQ(walked.last.at(0, 0), (Rgb{255, 0, 0}));
  EXPECT_EQ(walked.frames[0].pixels_changed, 4u);
}

// What a 15-bit FLC may not hold, and the depths refused by name.
TEST(Family15Bit, ByteChunksLastPixelWordsAndOtherDepthsAreRefused) {
  const flic::Words black(4 * 2, 0);
  const flic::Words changed = {0, 0, 0, 0, 0x1234, 0, 0, 0};
  const auto two_frames = [&](const Bytes& second) {
    flic::Header header;
    header.width = 4;
    header.height = 2;
    header.frames = 2;
    header.depth = 15;
    return flic::file(header, {flic::frame({flic::brun(4, 2, black)}), flic::frame({second})});
  };
  Bytes last_pixel_word = flic::ss2(4, 2, black, changed);
  last_pixel_word.insert(last_pixel_word.begin() + 8, {0x55, 0x80});  // before line 1's count
  last_pixel_word[0] += 2;
  Bytes fli15 = one_frame_flc({flic::brun(4, 2, black)}, 4, 2, 15);
  fli15[4] = 0x11;
  const struct {
    const char* name;
    Bytes file;
    Cause cause;
    std::size_t frame;
  } cases[] = {
      {"Lc", two_frames(flic::lc(4, 2, flic::Indices(8, 0), flic::Indices{0, 0, 0, 0, 1, 0, 0, 0})),
       Cause::byte_chunk_in_15_bit, 1},
      {"Brun", two_frames(flic::brun(4, 2, flic::Indices(8, 3))), Cause::byte_chunk_in_15_bit, 1},
      {"LastPixelWord", two_frames(last_pixel_word), Cause::ss2_bad_word, 1},
      {"Fli15", fli15, Cause::fli_depth, ReadFault::kNone},
      {"Flc16", one_frame_flc({flic::brun(4, 2, black)}, 4, 2, 16), Cause::flc_depth,
       ReadFault::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Walked walked = walk(c.file);
    ASSERT_FALSE(walked.result.status);
    EXPECT_EQ(walked.result.status.error().cause, c.cause) << walked.result.status.error().reason();
    EXPECT_EQ(walked.result.status.error().frame, c.frame);
    if (c.cause != Cause::ss2_bad_word) {
      EXPECT_EQ(walked.result.status.error().kind(), FaultKind::not_supported);
    }
  }
}

std::string kinds_text(Member member, const ChunkKinds& kinds) {
  std::string text;
  for (const ChunkKinds::Run& run : kinds.runs()) {
    text += std::string(chunk_kind_name(member, run.type)) + "*" + std::to_string(run.count) + " ";
  }
  return text + (kinds.more() ? "..." : "");
}

// Each frame reports its chunks' types in order, a run of one type once.
TEST(FamilyChunkKinds, FramesReportTheirChunksInOrder) {
  const flic::Indices picture(4, 1);
  std::vector<Bytes> many = {flic::colour_256({{0, {{1, 2, 3}}}})};
  for (int i = 0; i < 4; ++i) many.push_back(flic::copy(picture));
  many.push_back(flic::skipped_chunk(18, 4));
  for (const int type : {99, 98, 99, 97, 96}) {
    many.push_back(flic::skipped_chunk(static_cast<std::uint16_t>(type), 2));
  }
  const Walked walked = walk(one_frame_flc(many, 2, 2));
  ASSERT_TRUE(walked.result.status) << walked.result.status.error().reason();
  ASSERT_EQ(walked.frames.size(), 1u);
  EXPECT_EQ(kinds_text(Member::flc, walked.frames[0].chunk_kinds),
            "COLOR_256*1 COPY*4 PSTAMP*1 *1 *1 *1 ...");
  EXPECT_EQ(walked.frames[0].chunk_kinds.runs()[3].type, 99);
  EXPECT_EQ(chunk_kind_name(Member::own, kKeyChunkType), "KEY");
  EXPECT_EQ(chunk_kind_name(Member::flc, kChunkDtaBrun), "DTA_BRUN");
}

}  // namespace
}  // namespace zoetra::anim
