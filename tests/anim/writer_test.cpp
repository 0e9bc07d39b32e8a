#include "anim/writer.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "anim/reader.h"
#include "anim_test_support.h"

namespace zoetra::anim {
namespace {

using testing::FailingStream;
using testing::hex;
using testing::make_canvas;

std::vector<std::uint8_t> slice(const std::vector<std::uint8_t>& bytes, std::size_t from,
                                std::size_t count) {
  return {bytes.begin() + static_cast<std::ptrdiff_t>(from),
          bytes.begin() + static_cast<std::ptrdiff_t>(from + count)};
}

std::vector<std::uint8_t> header_bytes(std::string_view first18) {
  auto bytes = hex(first18);
  bytes.resize(128, 0);
  return bytes;
}

// One black picture: key frame and a closing frame that changes nothing.
TEST(AnimationWriter, OneBlackPictureFile) {
  for (const std::uint16_t speed : {0, 200}) {
    SCOPED_TRACE(speed);
    const auto black = make_canvas();
    MemoryStream stream;
    AnimationWriter writer(stream, speed);
    ASSERT_EQ(writer.write_key_frame(*black), LoadStatus::ok);
    ASSERT_EQ(writer.write_delta_frame(*black, *black), LoadStatus::ok);
    ASSERT_EQ(writer.finish(), LoadStatus::ok);
    EXPECT_TRUE(stream.closed());

    const auto& file = stream.bytes();
    ASSERT_EQ(file.size(), 7568u);
    EXPECT_EQ(slice(file, 0, 128),
              header_bytes(speed == 0 ? "77 1C 00 00 44 AF 01 00 80 02 E0 01 10 00 "
                                        "00 00 00 00"
                                      : "77 1C 00 00 44 AF 01 00 80 02 E0 01 10 00 "
                                        "00 00 C8 00"));
    EXPECT_EQ(slice(file, 128, 16), hex("16 00 00 00 FA F1 0A 00 00 00 00 00 00 00 00 00"));
    for (const std::size_t at : {144, 932, 1720, 2508, 3296, 4084, 4872, 5660, 6448}) {
      EXPECT_EQ(slice(file, at, 6), hex("0E 03 00 00 19 00")) << at;
    }
    EXPECT_EQ(slice(file, 7236, 6), hex("2B 01 00 00 19 00"));
    EXPECT_EQ(slice(file, 7541, 27), hex("16 00 00 00 FA F1 01 00 00 00 00 00 00 00 00 00 "
                                         "05 00 00 00 1B 00 01 00 09 00 00"));
    EXPECT_FALSE(walk_animation(file).fault);
  }
}

// The file as it stands after every step: the header keeps the key frame's
// values until finish rewrites it, while the writer counts in memory.
TEST(AnimationWriter, FileAfterEachStep) {
  const auto black = make_canvas();
  const auto dot = make_canvas();
  dot->pixels[100] = 0x7FFF;
  MemoryStream stream;
  AnimationWriter writer(stream, 5);
  EXPECT_TRUE(stream.bytes().empty());

  ASSERT_EQ(writer.write_key_frame(*black), LoadStatus::ok);
  const auto key_header = header_bytes("77 1C 00 00 44 AF 00 00 80 02 E0 01 10 00 00 00 05 00");
  EXPECT_EQ(stream.bytes().size(), 7541u);
  EXPECT_EQ(slice(stream.bytes(), 0, 128), key_header);
  EXPECT_FALSE(walk_animation(stream.bytes()).fault);  // a file of one key frame

  ASSERT_EQ(writer.write_delta_frame(*black, *dot), LoadStatus::ok);
  ASSERT_EQ(writer.write_delta_frame(*dot, *black), LoadStatus::ok);
  EXPECT_EQ(stream.bytes().size(), 7541u + 50u + 50u);
  EXPECT_EQ(slice(stream.bytes(), 0, 128), key_header);
  EXPECT_EQ(writer.header().frame_count, 2);
  EXPECT_EQ(writer.header().size_total, 7287u + 6u + 6u);
  EXPECT_FALSE(stream.closed());

  ASSERT_EQ(writer.finish(), LoadStatus::ok);
  EXPECT_EQ(slice(stream.bytes(), 0, 128),
            header_bytes("83 1C 00 00 44 AF 02 00 80 02 E0 01 10 00 00 00 05 00"));
  EXPECT_TRUE(stream.closed());
  const WalkResult walked = walk_animation(stream.bytes());
  EXPECT_FALSE(walked.fault);
  EXPECT_EQ(walked.frames_in_file, 3u);
}

// Stream calls of a run of two pictures: key frame (header, frame), two
// delta frames, finish (overwrite, close). Whichever call fails, that step
// reports cannot_write and what came before stays.
TEST(AnimationWriter, WriteFailures) {
  const auto black = make_canvas();
  const auto dot = make_canvas();
  dot->pixels[7] = 1;
  const struct {
    int failing_call;
    int failing_step;  // 0 key frame, 1 and 2 delta frames, 3 finish
    std::size_t bytes_kept;
  } cases[] = {
      {0, 0, 64},        {1, 0, 128 + 7413 / 2}, {2, 1, 7541 + 25},
      {3, 2, 7591 + 25}, {4, 3, 7641},           {5, 3, 7641},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing_call);
    FailingStream stream(c.failing_call);
    AnimationWriter writer(stream, 0);
    const LoadStatus results[] = {
        writer.write_key_frame(*black),
        c.failing_step >= 1 ? writer.write_delta_frame(*black, *dot) : LoadStatus::ok,
        c.failing_step >= 2 ? writer.write_delta_frame(*dot, *black) : LoadStatus::ok,
        c.failing_step >= 3 ? writer.finish() : LoadStatus::ok,
    };
    for (int step = 0; step < 4; ++step) {
      EXPECT_EQ(results[step], step == c.failing_step ? LoadStatus::cannot_write : LoadStatus::ok)
          << "step " << step;
    }
    EXPECT_EQ(stream.bytes().size(), c.bytes_kept);
    EXPECT_FALSE(stream.closed());
  }
}

// Counts what is appended and keeps nothing.
class CountingStream final : public OutputStream {
 public:
  bool append(std::span<const std::uint8_t> bytes) override {
    size += bytes.size();
    return true;
  }
  bool overwrite(std::uint64_t, std::span<const std::uint8_t>) override { return true; }
  bool close() override { return true; }
  std::size_t size = 0;
};

TEST(AnimationWriter, FrameCountDoesNotWrap) {
  const auto black = make_canvas();
  std::vector<EncodedChunk> unchanged(kBlockCount);
  for (std::size_t b = 0; b < kBlockCount; ++b) encode_delta_chunk(*black, *black, b, unchanged[b]);
  CountingStream stream;
  AnimationWriter writer(stream, 0);
  ASSERT_EQ(writer.write_key_frame(*black), LoadStatus::ok);
  for (int i = 0; i < kMaxFrameCount; ++i) {
    ASSERT_EQ(writer.append_delta_chunks(unchanged), LoadStatus::ok);
  }
  EXPECT_EQ(writer.header().frame_count, kMaxFrameCount);
  const std::size_t size = stream.size;
  EXPECT_THROW(writer.append_delta_chunks(unchanged), std::length_error);
  EXPECT_THROW(writer.write_delta_frame(*black, *black), std::length_error);
  EXPECT_EQ(writer.header().frame_count, kMaxFrameCount);
  EXPECT_EQ(stream.size, size);
  EXPECT_EQ(writer.finish(), LoadStatus::ok);
}

TEST(AnimationWriter, RefusesMisuse) {
  const auto black = make_canvas();
  std::vector<EncodedChunk> key(kBlockCount), delta(kBlockCount);
  for (std::size_t b = 0; b < kBlockCount; ++b) {
    encode_key_chunk(*black, b, key[b]);
    encode_delta_chunk(*black, *black, b, delta[b]);
  }
  {
    MemoryStream stream;
    EXPECT_THROW(AnimationWriter(stream, 201), std::invalid_argument);
  }
  {
    MemoryStream stream;
    AnimationWriter writer(stream, 0);
    EXPECT_THROW(writer.write_delta_frame(*black, *black), std::logic_error);
    EXPECT_THROW(writer.append_delta_chunks(delta), std::logic_error);
    EXPECT_THROW(writer.finish(), std::logic_error);
    EXPECT_TRUE(stream.bytes().empty());
  }
  {
    MemoryStream stream;
    AnimationWriter writer(stream, 0);
    ASSERT_EQ(writer.write_key_frame(*black), LoadStatus::ok);
    EXPECT_THROW(writer.write_key_frame(*black), std::logic_error);
    EXPECT_THROW(writer.append_key_chunks(key), std::logic_error);
    const std::size_t size = stream.bytes().size();
    delta.emplace_back();  // one more than there are blocks
    EXPECT_THROW(writer.append_delta_chunks(delta), std::invalid_argument);
    EXPECT_EQ(stream.bytes().size(), size);
    ASSERT_EQ(writer.finish(), LoadStatus::ok);
    EXPECT_THROW(writer.write_delta_frame(*black, *black), std::logic_error);
    EXPECT_THROW(writer.append_delta_chunks(key), std::logic_error);
    EXPECT_THROW(writer.finish(), std::logic_error);
  }
}

}  // namespace
}  // namespace zoetra::anim
