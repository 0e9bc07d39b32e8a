#include "anim/writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>

#include "anim/reader.h"
#include "anim_test_support.h"

namespace zoetra::anim {
namespace {

using testing::FailingStream;
using testing::hex;
using testing::make_canvas;
using testing::WatchedStream;

// The range must lie inside bytes, as the iterators are not checked.
std::vector<std::uint8_t> slice(const std::vector<std::uint8_t>& bytes, std::size_t from,
                                std::size_t count) {
  return {bytes.begin() + static_cast<std::ptrdiff_t>(from),
          bytes.begin() + static_cast<std::ptrdiff_t>(from + count)};
}

EncodedFrame key_frame(const FrameCanvas& canvas) {
  EncodedFrame frame;
  EXPECT_TRUE(encode_key_frame(canvas, frame).ok());
  return frame;
}

EncodedFrame delta_frame(const FrameCanvas& previous, const FrameCanvas& current) {
  EncodedFrame frame;
  EXPECT_TRUE(encode_delta_frame(previous, current, frame).ok());
  return frame;
}

// The zero padding makes a comparison cover the whole 128-byte header, so a stray value behind the
// first 18 bytes fails too.
std::vector<std::uint8_t> header_bytes(std::string_view first18) {
  auto bytes = hex(first18);
  bytes.resize(128, 0);
  return bytes;
}

// One black picture: key frame and a closing frame that changes nothing.
TEST(AnimationWriter, OneBlackPictureFile) {
  for (const std::uint16_t speed : std::initializer_list<std::uint16_t>{0, 200}) {
    SCOPED_TRACE(speed);
    const auto black = make_canvas();
    WatchedStream stream;
    AnimationWriter writer(stream, speed);
    ASSERT_TRUE(writer.append(key_frame(*black)).ok());
    ASSERT_TRUE(writer.append(delta_frame(*black, *black)).ok());
    ASSERT_TRUE(writer.finish().ok());
    EXPECT_TRUE(stream.closed());
    // The same file as the whole animation of that one picture.
    const auto whole = encode_animation({black.get()}, {.speed = speed});
    ASSERT_TRUE(whole.ok());
    EXPECT_TRUE(*whole == stream.bytes());

    const auto& file = stream.bytes();
    ASSERT_EQ(file.size(), 7568u);
    EXPECT_EQ(slice(file, 0, 128),
              header_bytes(speed == 0 ? "77 1C 00 00 44 AF 01 00 80 02 E0 01 10 00 "
                                        "00 00 00 00"
                                      : "77 1C 00 00 44 AF 01 00 80 02 E0 01 10 00 "
                                        "00 00 C8 00"));
    EXPECT_EQ(slice(file, 128, 16), hex("16 00 00 00 FA F1 0A 00 00 00 00 00 00 00 00 00"));
    for (const std::size_t at :
         std::initializer_list<std::size_t>{144, 932, 1720, 2508, 3296, 4084, 4872, 5660, 6448}) {
      EXPECT_EQ(slice(file, at, 6), hex("0E 03 00 00 19 00")) << at;
    }
    EXPECT_EQ(slice(file, 7236, 6), hex("2B 01 00 00 19 00"));
    EXPECT_EQ(slice(file, 7541, 27), hex("16 00 00 00 FA F1 01 00 00 00 00 00 00 00 00 00 "
                                         "05 00 00 00 1B 00 01 00 09 00 00"));
    EXPECT_TRUE(walk_animation(file).status);
  }
}

// The file as it stands after every step: the header keeps the key frame's
// values until finish rewrites it, while the writer counts in memory.
TEST(AnimationWriter, FileAfterEachStep) {
  const auto black = make_canvas();
  const auto dot = make_canvas();
  dot->pixels[100] = 0x7FFF;
  WatchedStream stream;
  AnimationWriter writer(stream, 5);
  EXPECT_TRUE(stream.bytes().empty());

  ASSERT_TRUE(writer.append(key_frame(*black)).ok());
  const auto key_header = header_bytes("77 1C 00 00 44 AF 00 00 80 02 E0 01 10 00 00 00 05 00");
  EXPECT_EQ(stream.bytes().size(), 7541u);
  EXPECT_EQ(slice(stream.bytes(), 0, 128), key_header);
  EXPECT_TRUE(walk_animation(stream.bytes()).status);  // a file of one key frame

  ASSERT_TRUE(writer.append(delta_frame(*black, *dot)).ok());
  ASSERT_TRUE(writer.append(delta_frame(*dot, *black)).ok());
  EXPECT_EQ(stream.bytes().size(), 7541u + 50u + 50u);
  EXPECT_EQ(slice(stream.bytes(), 0, 128), key_header);
  EXPECT_EQ(writer.header().frame_count, 2);
  EXPECT_EQ(writer.header().size_total, 7287u + 6u + 6u);
  EXPECT_FALSE(stream.closed());

  ASSERT_TRUE(writer.finish().ok());
  EXPECT_EQ(slice(stream.bytes(), 0, 128),
            header_bytes("83 1C 00 00 44 AF 02 00 80 02 E0 01 10 00 00 00 05 00"));
  EXPECT_TRUE(stream.closed());
  const WalkResult walked = walk_animation(stream.bytes());
  EXPECT_TRUE(walked.status);
  EXPECT_EQ(walked.frames_in_file, 3u);
}

// Stream calls of a run of two pictures: key frame (header, frame), two
// delta frames, finish (overwrite, close). Whichever call fails, that step
// reports the stream's failure, what came before stays, and every later step
// fails the same way without touching the stream.
TEST(AnimationWriter, WriteFailures) {
  const auto black = make_canvas();
  const auto dot = make_canvas();
  dot->pixels[7] = 1;
  // A failing append keeps half of its bytes: 64 of 128, 3706 of 7413, 25 of 50. Calls 4 and 5 are
  // the overwrite and the close, which add nothing, so the size stays at 7541 + 50 + 50 = 7641.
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
    // A braced list is evaluated from left to right, so the four steps run in this order.
    const WriteResult results[] = {
        writer.append(key_frame(*black)),
        writer.append(delta_frame(*black, *dot)),
        writer.append(delta_frame(*dot, *black)),
        writer.finish(),
    };
    for (int step = 0; step < 4; ++step) {
      if (step < c.failing_step) {
        EXPECT_TRUE(results[step].ok()) << "step " << step;
      } else {
        ASSERT_FALSE(results[step].ok()) << "step " << step;
        EXPECT_EQ(results[step].error(), WriteCause::stream_failed) << "step " << step;
      }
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
  // Not added to size, since overwriting replaces bytes that are already counted.
  bool overwrite(std::uint64_t, std::span<const std::uint8_t>) override { return true; }
  bool close() override { return true; }
  std::size_t size = 0;
};

// One unchanged frame is encoded once and appended up to the limit; the counting stream spares the
// memory all those copies would take.
TEST(AnimationWriter, FrameCountDoesNotWrap) {
  const auto black = make_canvas();
  const EncodedFrame unchanged = delta_frame(*black, *black);
  CountingStream stream;
  AnimationWriter writer(stream, 0);
  ASSERT_TRUE(writer.append(key_frame(*black)).ok());
  for (int i = 0; i < kMaxFrameCount; ++i) {
    ASSERT_TRUE(writer.append(unchanged).ok());
  }
  EXPECT_EQ(writer.header().frame_count, kMaxFrameCount);
  const std::size_t size = stream.size;
  const WriteResult refused = writer.append(unchanged);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), WriteCause::too_many_frames);
  EXPECT_EQ(writer.header().frame_count, kMaxFrameCount);
  // Unlike a stream failure, this refusal does not stick: nothing was written, and finish below
  // still succeeds.
  EXPECT_EQ(stream.size, size);
  // The refused frame was never written: the file is still sound.
  EXPECT_TRUE(writer.finish().ok());
}

// Calls out of order, and a speed beyond the limit, are refused with their
// cause and write nothing.
TEST(AnimationWriter, RefusesMisuse) {
  const auto black = make_canvas();
  const EncodedFrame key = key_frame(*black);
  const EncodedFrame delta = delta_frame(*black, *black);
  // The ok check comes first so that error is read only from a result that holds one.
  const auto refused = [](const WriteResult& result, WriteCause cause) {
    return !result.ok() && result.error() == cause;
  };
  {
    MemoryStream stream;
    // The constructor returns no result, so the bad speed shows up at the first append and again
    // at finish.
    AnimationWriter writer(stream, 201);
    EXPECT_TRUE(refused(writer.append(key), WriteCause::speed_too_high));
    EXPECT_TRUE(refused(writer.finish(), WriteCause::speed_too_high));
    EXPECT_TRUE(stream.bytes().empty());
    EXPECT_FALSE(encode_animation({black.get()}, {.speed = 201}).ok());
  }
  {
    MemoryStream stream;
    AnimationWriter writer(stream, 0);
    EXPECT_TRUE(refused(writer.append(delta), WriteCause::out_of_order));
    EXPECT_TRUE(refused(writer.finish(), WriteCause::out_of_order));
    EXPECT_TRUE(stream.bytes().empty());
  }
  {
    MemoryStream stream;
    AnimationWriter writer(stream, 0);
    ASSERT_TRUE(writer.append(key).ok());
    const std::size_t size = stream.bytes().size();
    // A second key frame is refused without spoiling the writer, which can still finish.
    EXPECT_TRUE(refused(writer.append(key), WriteCause::out_of_order));
    EXPECT_EQ(stream.bytes().size(), size);
    ASSERT_TRUE(writer.finish().ok());
    // The whole contents are kept, not just the size, because a repeated finish could rewrite the
    // header in place without changing the length.
    const std::vector<std::uint8_t> finished = stream.bytes();
    EXPECT_TRUE(refused(writer.append(delta), WriteCause::out_of_order));
    EXPECT_TRUE(refused(writer.append(key), WriteCause::out_of_order));
    EXPECT_TRUE(refused(writer.finish(), WriteCause::out_of_order));
    EXPECT_EQ(stream.bytes(), finished);
  }
  EXPECT_FALSE(encode_animation({}, {}).ok());
}

// A stream that cannot grow (memory, as a stream in memory meets it) throws;
// the writer returns that as its fault, then fails every later call alike.
TEST(AnimationWriter, StreamOutOfMemory) {
  class ShortOfMemory final : public WatchedStream {
   public:
    bool append_all(std::span<const std::span<const std::uint8_t>> pieces) override {
      if (++calls_ == 2) throw std::bad_alloc();
      return WatchedStream::append_all(pieces);
    }

   private:
    int calls_ = 0;
  };
  const auto black = make_canvas();
  const auto dot = make_canvas();
  dot->pixels[7] = 1;
  ShortOfMemory stream;
  AnimationWriter writer(stream, 0);
  EXPECT_TRUE(writer.append(key_frame(*black)).ok());
  const WriteResult failed = writer.append(delta_frame(*black, *dot));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), WriteCause::out_of_memory);
  const WriteResult finished = writer.finish();
  ASSERT_FALSE(finished.ok());
  EXPECT_EQ(finished.error(), WriteCause::out_of_memory);
  EXPECT_FALSE(stream.closed());
}

// Each cause has its own message.
TEST(AnimationWriter, CauseMessages) {
  const WriteCause causes[] = {WriteCause::stream_failed,   WriteCause::speed_too_high,
                               WriteCause::out_of_order,    WriteCause::too_many_frames,
                               WriteCause::size_total_full, WriteCause::out_of_memory};
  std::vector<std::string_view> seen;
  for (const WriteCause cause : causes) {
    const std::string_view message = write_cause_message(cause);
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(std::count(seen.begin(), seen.end(), message), 0) << message;
    seen.push_back(message);
  }
}

// Pictures in the order of the converter's frame sequence: with ping-pong
// the file runs back down to the second picture before the closing frame.
TEST(EncodeAnimation, PingPongOrder) {
  std::vector<std::unique_ptr<FrameCanvas>> pictures;
  std::vector<const FrameCanvas*> order;
  for (HiColor i = 0; i < 4; ++i) {
    pictures.push_back(make_canvas(static_cast<HiColor>(0x0421 * i)));
    order.push_back(pictures.back().get());
  }
  const auto file = encode_animation(order, {.speed = 2, .ping_pong = true});
  ASSERT_TRUE(file.ok());
  const std::size_t shown[] = {0, 1, 2, 3, 2, 1, 0};
  std::size_t frame = 0;
  const WalkResult walked = walk_animation(*file, [&](const FrameImage& picture, const FrameInfo&) {
    if (frame < std::size(shown)) {
      EXPECT_EQ(testing::differences(picture, *pictures[shown[frame]]), 0u) << "frame " << frame;
    }
    ++frame;
    return true;
  });
  EXPECT_EQ(walked.header->own.speed, 2);
  EXPECT_TRUE(walked.status);
  EXPECT_EQ(walked.frames_in_file, std::size(shown));
  EXPECT_EQ(frame, std::size(shown));
  EXPECT_TRUE(walked.closes_loop);
}

}  // namespace
}  // namespace zoetra::anim
