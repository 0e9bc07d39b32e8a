/*
 * Checks the encoder's delta frames byte by byte and its reuse of chunk buffers. The payload tests
 * encode a pair of canvases through the support helpers, split the frame into chunks and compare
 * them with hand-written hex or with parsed packets. The buffer tests call the encoder directly,
 * because they must look at the same EncodedFrame before and after a call. Positions are stream
 * positions, which run on across row ends.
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

// Reads as one group (1 / 2 + 1), starting block 9, no packets.
constexpr const char* kEmptyBlock9 = "01 00 09 00 00";

struct Change {
  std::size_t position;
  HiColor value;
};

struct PayloadCase {
  const char* name;
  // The test applies these to a copy of the previous canvas, so previous_edits show in both
  // pictures unless a change overwrites them.
  std::vector<Change> changes;         // on a black current canvas
  std::vector<Change> previous_edits;  // on the black previous canvas
  // One entry for each expected chunk, in order, without the six-byte chunk header.
  std::vector<std::string> payloads;
  // Counts the length byte and words of each packet but no skips: OnePixel has two packets of
  // three bytes, which makes 6.
  std::uint32_t packet_bytes;
};

// Both ends are included: range(638, 642, v) gives five changes.
std::vector<Change> range(std::size_t from, std::size_t to, HiColor value) {
  std::vector<Change> changes;
  for (std::size_t p = from; p <= to; ++p) changes.push_back({p, value});
  return changes;
}

std::vector<Change> operator+(std::vector<Change> a, const std::vector<Change>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(DeltaFrame, PayloadBytes) {
  // OnePixel shows how to read the hex. 03 00 means two groups and 00 is the block. The first
  // group has one packet: skip 0x64 = 100, then FF, a literal of one pixel, 0x7FFF. Now at 101,
  // the skip word 0x8066 adds 32666 and leads to 32767, where a run of one black pixel closes the
  // block. Runs take pixels equal to their successor, so the last of five equal pixels becomes a
  // literal, as in AcrossRowEnd.
  const PayloadCase cases[] = {
      {"Identical", {}, {}, {kEmptyBlock9}, 0},
      {"OnePixel",
       {{100, 0x7FFF}},
       {},
       {"03 00 00 01 00 64 FF FF 7F 66 80 01 00 00 01 00 00", kEmptyBlock9},
       6},
      {"LastPixelOfCanvas", {{307199, 0x7FFF}}, {}, {"03 00 09 00 00 01 D0 01 00 00 FF FF 7F"}, 3},
      {"LastPixelOfBlock0",
       {{32767, 0x7FFF}},
       {},
       {"03 00 00 00 00 01 80 01 00 00 FF FF 7F", kEmptyBlock9},
       3},
      {"SkipOf255",
       {{0, 5}, {256, 5}},
       {},
       {"03 00 00 02 00 00 FF 05 00 FF FF 05 00 02 81 01 00 00 01 00 00", kEmptyBlock9},
       9},
      {"SkipOf256",
       {{0, 5}, {257, 5}},
       {},
       {"05 00 00 01 00 00 FF 05 00 00 FF 01 00 00 FF 05 00 03 81 01 00 00 01 00 00", kEmptyBlock9},
       9},
      {"LongEqualRuns",
       range(1000, 1129, 0x1234) + std::vector<Change>{{1130, 0x4321}},
       {},
       {"05 00 00 00 00 18 FC 03 00 00 7F 34 12 00 02 34 12 00 FE 34 12 21 43 6C 84 01 00 00 01 00 "
        "00",
        kEmptyBlock9},
       14},
      {"AcrossRowEnd",
       range(638, 642, 0x0421),
       {},
       {"05 00 00 00 00 82 FD 02 00 00 04 21 04 00 FF 21 04 84 82 01 00 00 01 00 00", kEmptyBlock9},
       9},
      {"OnlyBlock5",
       {{163850, 7}},
       {},
       {"03 00 05 01 00 0A FF 07 00 0C 80 01 00 00 01 00 00", kEmptyBlock9},
       6},
      {"OnlyBlock9", {{300000, 7}}, {}, {"03 00 09 00 00 20 EC 01 00 00 FF 07 00"}, 3},
      // Changed pixels followed by an unchanged one of the same value: one run.
      {"RunIntoUnchangedEqualPixel",
       range(100, 103, 0x0042),
       {{104, 0x0042}},
       {"03 00 00 01 00 64 04 42 00 69 80 01 00 00 01 00 00", kEmptyBlock9},
       6},
      {"RunBeforeUnchangedOtherPixel",
       range(100, 103, 0x0042),
       {},
       {"03 00 00 02 00 64 03 42 00 00 FF 42 00 69 80 01 00 00 01 00 00", kEmptyBlock9},
       9},
      // The block's last pixel is written, unchanged, with its successor's run.
      {"LastPixelOfBlockJoinsRun",
       {{32766, 3}},
       {{32767, 3}, {32768, 3}},
       {"03 00 00 00 00 02 80 01 00 00 02 03 00", kEmptyBlock9},
       3},
      {"BitFifteenOnly",
       {{2, 0x8000}},
       {},
       {"03 00 00 01 00 02 FF 00 80 04 80 01 00 00 01 00 00", kEmptyBlock9},
       6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto previous = make_canvas();
    for (const Change& e : c.previous_edits) previous->pixels[e.position] = e.value;
    // Starting from a copy keeps the pixels outside `changes` equal in both pictures.
    const auto current = std::make_unique<FrameCanvas>(*previous);
    for (const Change& e : c.changes) current->pixels[e.position] = e.value;
    testing::JoinedFrame frame;
    frame = testing::joined_delta_frame(*previous, *current);
    const std::vector<Chunk> chunks = chunks_of(frame.bytes);
    // Must stop here on a mismatch, since the loop uses the same index for both lists.
    ASSERT_EQ(chunks.size(), c.payloads.size());
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      EXPECT_EQ(chunks[i].type, 27);
      EXPECT_EQ(chunks[i].payload, hex(c.payloads[i])) << "chunk " << i;
    }
    EXPECT_EQ(frame.packet_bytes, c.packet_bytes);
  }
}

TEST(DeltaFrame, IdenticalPicturesCost27Bytes) {
  auto previous = make_canvas();
  testing::Random random(7);
  // Noise shows that the small size comes from the pictures being equal and not from their being
  // plain.
  testing::fill_noise(*previous, random);
  testing::JoinedFrame frame;
  frame = testing::joined_delta_frame(*previous, *previous);
  // 16 bytes of frame header, 6 of chunk header (size 5, type 0x1B = 27) and the 5 payload bytes
  // of an empty block 9.
  EXPECT_EQ(frame.bytes, hex("16 00 00 00 FA F1 01 00 00 00 00 00 00 00 00 00 "
                             "05 00 00 00 1B 00 01 00 09 00 00"));
  EXPECT_EQ(frame.packet_bytes, 0u);
}

TEST(DeltaFrame, LongLiteralSplitsAt128) {
  const auto previous = make_canvas();
  const auto current = make_canvas();
  // The values 1 to 129 all differ, so no run can form and the literal has to break at its limit.
  for (std::size_t p = 0; p < 129; ++p) current->pixels[p] = static_cast<HiColor>(p + 1);
  testing::JoinedFrame frame;
  frame = testing::joined_delta_frame(*previous, *current);
  const auto chunks = chunks_of(frame.bytes);
  ASSERT_EQ(chunks.size(), 2u);
  const auto packets = testing::packets_of(chunks[0]);
  ASSERT_EQ(packets.size(), 3u);
  EXPECT_FALSE(packets[0].run);
  EXPECT_EQ(packets[0].count, 128u);
  // Byte 6 is the first packet's length byte, after the group word, block, packet count and skip
  // byte. 0x80 stands for 256 - 128 = 128 pixels.
  EXPECT_EQ(chunks[0].payload[6], 0x80);
  EXPECT_FALSE(packets[1].run);
  EXPECT_EQ(packets[1].count, 1u);
  EXPECT_EQ(packets[1].first, 129);
  EXPECT_EQ(packets[2].position, 32767u);  // the block's last pixel
}

// A block whose changes end early still gets a chunk reaching its last
// position; blocks without changes get none; block 9 always one.
TEST(DeltaFrame, ChunksReachTheirBlockEnds) {
  const auto previous = make_canvas();
  const auto current = make_canvas();
  current->pixels[10] = 1;
  current->pixels[3 * kBlockLength + 20000] = 2;
  current->pixels[5 * kBlockLength] = 3;
  testing::JoinedFrame frame;
  frame = testing::joined_delta_frame(*previous, *current);
  // Low byte of the chunk count in the frame header.
  EXPECT_EQ(frame.bytes[6], 4);
  const auto chunks = chunks_of(frame.bytes);
  ASSERT_EQ(chunks.size(), 4u);
  const std::size_t blocks[] = {0, 3, 5, 9};
  // Stops before the last chunk, which has no packets and so no back() to look at.
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(chunks[i].payload[2], blocks[i]);
    const auto packets = testing::packets_of(chunks[i]);
    ASSERT_FALSE(packets.empty());
    // The end is exclusive: for block 0 the last packet must stop at 32768.
    EXPECT_EQ(packets.back().position + packets.back().count, (blocks[i] + 1) * kBlockLength);
  }
  EXPECT_EQ(chunks[3].payload, hex(kEmptyBlock9));
}

// A frame encoded into a buffer that held a larger frame comes out the same
// as into a fresh one, and the buffer is not reallocated.
TEST(Encoders, ReusedBufferGivesSameBytesWithoutAllocation) {
  testing::Random random(3);
  const auto noise = make_canvas();
  testing::fill_noise(*noise, random);
  const auto black = make_canvas();
  const auto sparse = make_canvas();
  sparse->pixels[1234] = 5;
  sparse->pixels[200000] = 6;

  const testing::JoinedFrame fresh_delta = testing::joined_delta_frame(*black, *sparse);
  const testing::JoinedFrame fresh_key = testing::joined_key_frame(*sparse);

  EncodedFrame reused;
  // Noise comes first so that the buffers grow to the size that the last encode needs again.
  EXPECT_TRUE(encode_delta_frame(*black, *noise, reused).ok());
  std::vector<const std::uint8_t*> data;
  std::vector<std::size_t> capacity;
  for (const EncodedChunk& chunk : reused.chunks) {
    data.push_back(chunk.buffer.data());
    capacity.push_back(chunk.buffer.capacity());
  }
  // The two changed pixels lie in blocks 0 and 6, so the frame is far smaller than the one before;
  // leftover noise in the result would break the comparison.
  EXPECT_TRUE(encode_delta_frame(*black, *sparse, reused).ok());
  EXPECT_EQ(testing::joined(reused).bytes, fresh_delta.bytes);
  EXPECT_EQ(reused.packet_bytes(), fresh_delta.packet_bytes);
  EXPECT_TRUE(encode_key_frame(*sparse, reused).ok());
  EXPECT_EQ(testing::joined(reused).bytes, fresh_key.bytes);
  EXPECT_EQ(reused.packet_bytes(), fresh_key.packet_bytes);
  // Needs as much room as the first encode. A buffer given up or replaced along the way would show
  // as another address or capacity.
  EXPECT_TRUE(encode_delta_frame(*black, *noise, reused).ok());
  for (std::size_t b = 0; b < kBlockCount; ++b) {
    EXPECT_EQ(reused.chunks[b].buffer.data(), data[b]) << "block " << b;
    EXPECT_EQ(reused.chunks[b].buffer.capacity(), capacity[b]) << "block " << b;
  }
}

// A chunk buffer with room reserved for the largest chunk of its kind (and a
// little over: the encoder asks for room for the longest packet before it
// writes one) keeps its place: pairs of equal pixels give the most packets,
// each behind a skip byte in a delta chunk.
TEST(Encoders, BufferReservedForTheLargestChunkDoesNotMove) {
  const auto black = make_canvas();
  const auto pairs = make_canvas();
  testing::fill_pairs(*pairs, 0x03E0, 0x0001);
  // 6 bytes of chunk header, 5 for the group word, block and packet count, then a length byte and
  // a word for each pixel. In a pair the first pixel is a run of one and the second a literal of
  // one, so each pixel costs a packet. A delta adds a skip byte to each.
  constexpr std::size_t kLargestKey = 6 + 5 + 3 * kBlockLength;
  constexpr std::size_t kLargestDelta = 6 + 5 + 4 * kBlockLength;
  for (const bool delta : {false, true}) {
    SCOPED_TRACE(delta ? "delta" : "key");
    EncodedFrame frame;
    std::vector<std::uint8_t>& buffer = frame.chunks[0].buffer;
    // The longest packet is a literal of 128 words, 258 bytes with its length and skip bytes, so
    // 512 spare bytes cover it.
    buffer.reserve((delta ? kLargestDelta : kLargestKey) + 512);
    // Taken after reserve, which may itself move the buffer.
    const std::uint8_t* data = buffer.data();
    if (delta) {
      EXPECT_TRUE(encode_delta_frame(*black, *pairs, frame).ok());
    } else {
      EXPECT_TRUE(encode_key_frame(*pairs, frame).ok());
    }
    // Proves that the chunk really reached its largest size; without that, the unchanged address
    // would say little.
    EXPECT_EQ(frame.chunks[0].size, delta ? kLargestDelta : kLargestKey);
    EXPECT_EQ(buffer.data(), data);
  }
}

}  // namespace
}  // namespace zoetra::anim
