// Encoding a frame block by block and joining the chunks behind a frame
// header gives the bytes of the whole-frame encoders, and the writer makes
// the same file of either.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <vector>

#include "anim/encoder.h"
#include "anim/memory_stream.h"
#include "anim/writer.h"
#include "common/canvas.h"

namespace zoetra::anim {
namespace {

using Canvas = std::unique_ptr<FrameCanvas>;

Canvas blank() {
  return std::make_unique<FrameCanvas>();
}

// The chunks of every block joined behind the frame header.
std::vector<std::uint8_t> joined(const std::vector<EncodedChunk>& chunks,
                                 std::uint32_t& packet_bytes) {
  // An empty chunk means its block needs none, so it is left out of the count. The count has to be
  // complete before the header can be built, hence two passes over the chunks.
  std::uint16_t count = 0;
  packet_bytes = 0;
  for (const EncodedChunk& chunk : chunks) {
    count = static_cast<std::uint16_t>(count + !chunk.bytes.empty());
    packet_bytes += chunk.packet_bytes;
  }
  const auto header = frame_header(count);
  std::vector<std::uint8_t> bytes(header.begin(), header.end());
  for (const EncodedChunk& chunk : chunks)
    bytes.insert(bytes.end(), chunk.bytes.begin(), chunk.bytes.end());
  return bytes;
}

void expect_same_key_frame(const FrameCanvas& canvas) {
  EncodedFrame whole;
  encode_key_frame(canvas, whole);
  std::vector<EncodedChunk> chunks(kBlockCount);
  for (std::size_t b = 0; b < kBlockCount; ++b) encode_key_chunk(canvas, b, chunks[b]);
  std::uint32_t packet_bytes = 0;
  // joined() sets packet_bytes, so this check must run before the one on the total. A mismatch
  // reports only false, not where the bytes differ.
  EXPECT_TRUE(joined(chunks, packet_bytes) == whole.bytes);
  EXPECT_EQ(packet_bytes, whole.packet_bytes);
}

void expect_same_delta_frame(const FrameCanvas& previous, const FrameCanvas& current) {
  EncodedFrame whole;
  encode_delta_frame(previous, current, whole);
  std::vector<EncodedChunk> chunks(kBlockCount);
  for (std::size_t b = 0; b < kBlockCount; ++b) encode_delta_chunk(previous, current, b, chunks[b]);
  std::uint32_t packet_bytes = 0;
  EXPECT_TRUE(joined(chunks, packet_bytes) == whole.bytes);
  EXPECT_EQ(packet_bytes, whole.packet_bytes);
}

// Pictures whose changes sit where the block rules matter: at block ends,
// at the stream's last pixel, in runs and literals at their limits.
std::vector<Canvas> pictures() {
  std::vector<Canvas> out;
  out.push_back(blank());
  // Each picture starts as a copy of the one before it, so the edits pile up and neighbours in the
  // list differ only by the latest draw.
  auto add = [&](auto draw) {
    auto c = std::make_unique<FrameCanvas>(*out.back());
    draw(*c);
    out.push_back(std::move(c));
  };
  add([](FrameCanvas& c) { c.pixels[kStreamLength - 1] = 0x7FFF; });
  // The last pixel of blocks 0 to 8; the stream's own last pixel is already set.
  add([](FrameCanvas& c) {
    for (std::size_t b = 1; b < kBlockCount; ++b) c.pixels[b * kBlockLength - 1] = 0x1234;
  });
  // The first pixel of blocks 1 to 9, right behind the pixels set just before.
  add([](FrameCanvas& c) {
    for (std::size_t b = 1; b < kBlockCount; ++b) c.pixels[b * kBlockLength] = 0x4321;
  });
  // 200 equal pixels across the end of block 0: 68 lie before position 32768 and 132 after it. The
  // second part is longer than the 127 pixels of one run packet, so both the block end and the
  // packet limit cut the run.
  add([](FrameCanvas& c) {
    for (std::size_t p = 32700; p < 32900; ++p) c.pixels[p] = 0x0421;
  });
  // 300 pixels that each differ from the next, more than two literals of 128 can hold.
  add([](FrameCanvas& c) {
    for (std::size_t p = 1000; p < 1300; ++p) c.pixels[p] = static_cast<HiColor>(p);
  });
  add([](FrameCanvas& c) {
    for (std::size_t p = 0; p < kStreamLength; ++p)
      c.pixels[p] = static_cast<HiColor>((p / 2) & 0x7FFF);
  });
  // The standard fixes the output of mt19937, so a fixed seed gives the same picture everywhere.
  // With three values, equal neighbours are common.
  add([](FrameCanvas& c) {
    std::mt19937 random(5);
    for (HiColor& p : c.pixels) p = static_cast<HiColor>(random() % 3);
  });
  add([](FrameCanvas& c) {
    std::mt19937 random(6);
    for (int k = 0; k < 4000; ++k)
      c.pixels[random() % kStreamLength] = static_cast<HiColor>(random());
  });
  return out;
}

TEST(ChunksByBlock, SameBytesAsWholeFrames) {
  const std::vector<Canvas> all = pictures();
  for (std::size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE("picture " + std::to_string(i));
    expect_same_key_frame(*all[i]);
    expect_same_delta_frame(*all[i], *all[i]);
    // Every ordered pair is tried, 81 for the nine pictures, so each change is also encoded in
    // reverse.
    for (std::size_t j = 0; j < all.size(); ++j) expect_same_delta_frame(*all[j], *all[i]);
  }
}

TEST(ChunksByBlock, WriterMakesTheSameFile) {
  const std::vector<Canvas> all = pictures();
  MemoryStream by_frame;
  MemoryStream by_chunks;
  AnimationWriter frames(by_frame, 9);
  AnimationWriter chunks(by_chunks, 9);
  // The same entries serve every frame, so encoding a block must replace what its entry held
  // before, or old bytes would reach the file.
  std::vector<EncodedChunk> set(kBlockCount);
  ASSERT_EQ(frames.write_key_frame(*all[1]), LoadStatus::ok);
  for (std::size_t b = 0; b < kBlockCount; ++b) encode_key_chunk(*all[1], b, set[b]);
  ASSERT_EQ(chunks.append_key_chunks(set), LoadStatus::ok);
  // The index runs up to all.size() so that the modulo brings in the blank picture last.
  // `previous` is always the picture written just before, as a delta frame needs.
  for (std::size_t i = 2; i <= all.size(); ++i) {
    const FrameCanvas& previous = *all[i - 1];
    const FrameCanvas& current = *all[i % all.size()];
    ASSERT_EQ(frames.write_delta_frame(previous, current), LoadStatus::ok);
    for (std::size_t b = 0; b < kBlockCount; ++b) encode_delta_chunk(previous, current, b, set[b]);
    ASSERT_EQ(chunks.append_delta_chunks(set), LoadStatus::ok);
  }
  ASSERT_EQ(frames.finish(), LoadStatus::ok);
  ASSERT_EQ(chunks.finish(), LoadStatus::ok);
  EXPECT_EQ(frames.header(), chunks.header());
  EXPECT_TRUE(by_frame.bytes() == by_chunks.bytes());
}

}  // namespace
}  // namespace zoetra::anim
