/*
 * Encodes small hand-made canvases as key frames and checks the resulting bytes and packets
 * against values worked out by hand. A canvas starts black, is painted with a pattern that forces
 * one kind of packet, and is encoded on its own; the frame's bytes are then split into chunks, and
 * where needed into packets. The patterns aim at the limits of runs, literals and blocks. Offsets
 * in the joined frame count from the frame header, so they lie 128 below the offsets in a file.
 */
#include <gtest/gtest.h>

#include <string>

#include "anim/encoder.h"
#include "anim_test_support.h"

namespace zoetra::anim {
namespace {

using testing::Chunk;
using testing::chunks_of;
using testing::hex;
using testing::make_canvas;
using testing::Packet;
using testing::packets_of;

std::vector<std::uint8_t> repeat(const std::vector<std::uint8_t>& part, std::size_t times) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < times; ++i) out.insert(out.end(), part.begin(), part.end());
  return out;
}

std::vector<std::uint8_t> concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

TEST(KeyFrame, BlackPicture) {
  const auto canvas = make_canvas();
  testing::JoinedFrame frame;
  frame = testing::joined_key_frame(*canvas);

  // The size field holds 0x16 = 22, not the 7,413 bytes of the frame. The magic 0xF1FA and the
  // count of 10 chunks follow, low byte first.
  EXPECT_EQ(std::vector<std::uint8_t>(frame.bytes.begin(), frame.bytes.begin() + 16),
            hex("16 00 00 00 FA F1 0A 00 00 00 00 00 00 00 00 00"));
  // Nine blocks of 259 packets and a last one of 98 give 2,429 packets of 3 bytes, 7,287 in all.
  // The frame adds 16 bytes of header and 11 for each of the 10 chunks: 7,287 + 16 + 110 = 7,413.
  EXPECT_EQ(frame.packet_bytes, 7287u);
  EXPECT_EQ(frame.bytes.size(), 7541u - 128u);

  const std::vector<Chunk> chunks = chunks_of(frame.bytes);
  ASSERT_EQ(chunks.size(), 10u);
  const std::size_t file_offsets[] = {144, 932, 1720, 2508, 3296, 4084, 4872, 5660, 6448, 7236};
  const auto chunk_head = [&](std::size_t at) {
    const auto head = std::span(frame.bytes).subspan(at, 6);
    return std::vector<std::uint8_t>(head.begin(), head.end());
  };
  for (std::size_t b = 0; b < 9; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(chunks[b].offset + 128, file_offsets[b]);
    EXPECT_EQ(chunk_head(chunks[b].offset), hex("0E 03 00 00 19 00"));
    // The packet count is 0x0103 = 259. A block has 32,768 pixels: 258 runs of 127 cover 32,766
    // and a run of 2 covers the rest. The block's last pixel can join that run because its
    // successor in the next block is black too.
    const std::vector<std::uint8_t> head = {0x01, 0x00, static_cast<std::uint8_t>(b), 0x03, 0x01};
    EXPECT_EQ(chunks[b].payload, concat({head, repeat(hex("7F 00 00"), 258), hex("02 00 00")}));
  }
  EXPECT_EQ(chunks[9].offset + 128, file_offsets[9]);
  EXPECT_EQ(chunk_head(chunks[9].offset), hex("2B 01 00 00 19 00"));
  // The last block has 12,288 pixels: 96 runs of 127 leave 96. The picture's last pixel has no
  // successor, so it ends as a literal of 1 (FF) after a run of 95 (5F), making 98 = 0x62 packets.
  EXPECT_EQ(chunks[9].payload,
            concat({hex("01 00 09 62 00"), repeat(hex("7F 00 00"), 96), hex("5F 00 00 FF 00 00")}));
}

// Neighbours all different: literals of 128 only.
TEST(KeyFrame, TwoColoursAlternating) {
  const auto canvas = make_canvas();
  testing::fill_alternating(*canvas, 0x001F, 0x7C00);
  testing::JoinedFrame frame;
  frame = testing::joined_key_frame(*canvas);
  const auto chunks = chunks_of(frame.bytes);
  ASSERT_EQ(chunks.size(), 10u);
  for (std::size_t b = 0; b < 10; ++b) {
    SCOPED_TRACE(b);
    // A literal of 128 takes 1 + 2 * 128 = 257 bytes, and 32,768 / 128 = 256 of them fill a block:
    // 5 + 256 * 257 = 65,797.
    EXPECT_EQ(chunks[b].payload.size(), b < 9 ? 65797u : 5u + 96u * 257u);
    const auto packets = packets_of(chunks[b]);
    EXPECT_EQ(packets.size(), b < 9 ? 256u : 96u);
    for (const Packet& p : packets) {
      EXPECT_FALSE(p.run);
      EXPECT_EQ(p.count, 128u);
    }
  }
}

// Each pair gives a run of 1 and a literal of 1: 32,768 packets, the
// packet-count word read unsigned.
TEST(KeyFrame, PairsGiveMostPackets) {
  const auto canvas = make_canvas();
  testing::fill_pairs(*canvas, 0x03E0, 0x0001);
  testing::JoinedFrame frame;
  frame = testing::joined_key_frame(*canvas);
  const auto chunks = chunks_of(frame.bytes);
  ASSERT_EQ(chunks.size(), 10u);
  for (std::size_t b = 0; b < 9; ++b) {
    SCOPED_TRACE(b);
    // 5 + 32,768 * 3 bytes. The count 32,768 is stored as 00 80, which would be negative if read
    // as a signed word.
    EXPECT_EQ(chunks[b].payload.size(), 98309u);
    EXPECT_EQ(chunks[b].payload[3], 0x00);
    EXPECT_EQ(chunks[b].payload[4], 0x80);
    EXPECT_EQ(
        std::vector<std::uint8_t>(chunks[b].payload.begin() + 5, chunks[b].payload.begin() + 11),
        hex("01 E0 03 FF E0 03"));
  }
  EXPECT_EQ(frame.packet_bytes, 9u * 32768u * 3u + 12288u * 3u);
}

// Equal pixels at 0..L-1, then pixels that all differ from their neighbours.
TEST(KeyFrame, RunLengthsAtTheLimits) {
  const struct {
    std::size_t length;
    // A pixel counts towards a run only if its successor is equal, so L equal pixels give L - 1
    // run pixels and the last one opens the literal. With L = 129 the 128 run pixels split into
    // 127 and 1, since a run holds at most 127.
    std::vector<std::size_t> runs;  // the runs before the first literal
  } cases[] = {
      {2, {1}}, {127, {126}}, {128, {127}}, {129, {127, 1}}, {255, {127, 127}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    const auto canvas = make_canvas();
    testing::fill_alternating(*canvas, 0x0001, 0x0002);
    for (std::size_t p = 0; p < c.length; ++p) canvas->pixels[p] = 0x0005;
    testing::JoinedFrame frame;
    frame = testing::joined_key_frame(*canvas);
    const auto packets = packets_of(chunks_of(frame.bytes).at(0));
    ASSERT_GT(packets.size(), c.runs.size());
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
      EXPECT_TRUE(packets[i].run);
      EXPECT_EQ(packets[i].count, c.runs[i]);
      EXPECT_EQ(packets[i].first, 0x0005);
    }
    const Packet& literal = packets[c.runs.size()];
    EXPECT_FALSE(literal.run);
    EXPECT_EQ(literal.position, c.length - 1);
    EXPECT_EQ(literal.first, 0x0005);
  }
}

TEST(KeyFrame, SinglePixelAtTheStart) {
  const auto canvas = make_canvas();
  canvas->pixels[0] = 0x7FFF;
  testing::JoinedFrame frame;
  frame = testing::joined_key_frame(*canvas);
  const Chunk block0 = chunks_of(frame.bytes).at(0);
  // One literal for pixel 0, then 32,767 black pixels: 258 runs of 127 cover 32,766 and a run of 1
  // takes the last, so 1 + 258 + 1 = 260 = 0x0104.
  EXPECT_EQ(packets_of(block0).size(), 260u);
  const auto& p = block0.payload;
  EXPECT_EQ(std::vector<std::uint8_t>(p.begin(), p.begin() + 11),
            hex("01 00 00 04 01 FF FF 7F 7F 00 00"));
  EXPECT_EQ(std::vector<std::uint8_t>(p.end() - 3, p.end()), hex("01 00 00"));
}

// Runs carry on over row ends but stop at block ends.
TEST(KeyFrame, RunsAcrossRowAndBlockEnds) {
  const auto canvas = make_canvas();
  testing::fill_alternating(*canvas, 0x0001, 0x0002);
  for (std::size_t p = 636; p <= 644; ++p) canvas->pixels[p] = 0x0007;
  // These 21 equal pixels straddle the block end at 32,768. Block 0 gets a run of 8, its final
  // pixel included; block 1 starts afresh with a run of 12 and leaves pixel 32,780 to the next
  // literal.
  for (std::size_t p = 32760; p <= 32780; ++p) canvas->pixels[p] = 0x0007;
  testing::JoinedFrame frame;
  frame = testing::joined_key_frame(*canvas);
  const auto chunks = chunks_of(frame.bytes);
  ASSERT_EQ(chunks.size(), 10u);

  // A missing packet is reported but still yields a valid index, so the checks that follow can
  // index the vector.
  auto find = [](const std::vector<Packet>& packets, std::size_t position) {
    for (std::size_t i = 0; i < packets.size(); ++i) {
      if (packets[i].position == position) return i;
    }
    ADD_FAILURE() << "no packet starts at " << position;
    return packets.size() - 1;
  };
  const auto block0 = packets_of(chunks[0]);
  const std::size_t row_run = find(block0, 636);
  EXPECT_TRUE(block0[row_run].run);
  EXPECT_EQ(block0[row_run].count, 8u);
  EXPECT_FALSE(block0[row_run + 1].run);
  EXPECT_EQ(block0[row_run + 1].position, 644u);
  EXPECT_EQ(block0[row_run + 1].first, 0x0007);

  EXPECT_TRUE(block0.back().run);
  EXPECT_EQ(block0.back().position, 32760u);
  EXPECT_EQ(block0.back().count, 8u);
  const auto block1 = packets_of(chunks[1]);
  EXPECT_TRUE(block1[0].run);
  EXPECT_EQ(block1[0].position, 32768u);
  EXPECT_EQ(block1[0].count, 12u);
  EXPECT_FALSE(block1[1].run);
  EXPECT_EQ(block1[1].position, 32780u);
}

TEST(KeyFrame, LastPixelIsWrittenLikeAnyOther) {
  const auto canvas = make_canvas();
  canvas->pixels[kStreamLength - 1] = 3;
  testing::JoinedFrame frame;
  frame = testing::joined_key_frame(*canvas);
  const auto chunks = chunks_of(frame.bytes);
  ASSERT_EQ(chunks.size(), 10u);
  const auto& p = chunks[9].payload;
  // Of the 12,287 black pixels before the last, 12,286 have an equal successor: 96 runs of 127 and
  // one of 94 (5E). The remaining black pixel and the 3 differ from what follows, so they share a
  // literal of 2 (FE).
  EXPECT_EQ(std::vector<std::uint8_t>(p.end() - 8, p.end()), hex("5E 00 00 FE 00 00 03 00"));
}

TEST(KeyFrame, ChunkLongerThan16Bits) {
  const auto canvas = make_canvas();
  testing::fill_alternating(*canvas, 1, 2);
  testing::JoinedFrame frame;
  frame = testing::joined_key_frame(*canvas);
  // 65,797 = 0x010105
  EXPECT_EQ(std::vector<std::uint8_t>(frame.bytes.begin() + 16, frame.bytes.begin() + 22),
            hex("05 01 01 00 19 00"));
}

}  // namespace
}  // namespace zoetra::anim
