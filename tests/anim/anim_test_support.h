// Shared by the animation tests: streams in memory, canvases, byte helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "anim/encoder.h"
#include "anim/frame_image.h"
#include "anim/memory_stream.h"
#include "anim/writer.h"
#include "common/canvas.h"
#include "tools/canvas_drawing.h"

namespace zoetra::anim::testing {

// Keeps in memory what is written, and whether the stream was closed.
class WatchedStream : public MemoryStream {
 public:
  bool close() override {
    closed_ = true;
    return MemoryStream::close();
  }
  bool closed() const { return closed_; }

 private:
  bool closed_ = false;
};

// Fails the call with number `fail_at` (0 = the first) and every call after it;
// a failing append keeps half of its bytes, as a full disk would.
class FailingStream final : public WatchedStream {
 public:
  explicit FailingStream(int fail_at) : fail_at_(fail_at) {}
  bool append(std::span<const std::uint8_t> bytes) override;
  bool overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;
  bool close() override;
  // A frame's pieces go out in one call, as a file's gathered write.
  bool append_all(std::span<const std::span<const std::uint8_t>> pieces) override;

 private:
  bool fails() { return calls_++ >= fail_at_; }
  int fail_at_;
  int calls_ = 0;
};

std::unique_ptr<FrameCanvas> make_canvas(HiColor fill = 0);

// An encoded frame as it stands in the file: its bytes joined, and the
// packet bytes it adds to the size total.
struct JoinedFrame {
  std::vector<std::uint8_t> bytes;
  std::uint32_t packet_bytes = 0;
};
JoinedFrame joined(const EncodedFrame& frame);
JoinedFrame joined_key_frame(const FrameCanvas& canvas);
JoinedFrame joined_delta_frame(const FrameCanvas& previous, const FrameCanvas& current);

// Pixels of a read picture of our own files that differ from `canvas`
// (every one when it is not a 640 x 480 picture of words).
std::size_t differences(const FrameImage& picture, const FrameCanvas& canvas);

// "03 00 FF" -> {0x03, 0x00, 0xFF}
std::vector<std::uint8_t> hex(std::string_view text);

struct Chunk {
  std::size_t offset = 0;  // of the chunk header, within the frame
  std::uint16_t type = 0;
  std::vector<std::uint8_t> payload;
};

// Splits an encoded frame by its chunk sizes; fails the test on a frame that
// does not split cleanly.
std::vector<Chunk> chunks_of(std::span<const std::uint8_t> frame);

// Small deterministic generator (splitmix64).
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  HiColor pixel() { return static_cast<HiColor>(next()); }

 private:
  std::uint64_t state_;
};

// Where a packet of an encoded chunk lies and what it holds.
struct Packet {
  std::size_t position = 0;  // stream position of its first pixel
  bool run = false;
  std::size_t count = 0;
  HiColor first = 0;  // the run's value or the literal's first pixel
  HiColor last = 0;
};

// The packets of one chunk, with the skip prefix for type 27.
std::vector<Packet> packets_of(const Chunk& chunk);

// Picture families for the tests.
void fill_noise(FrameCanvas& canvas, Random& random);
void fill_alternating(FrameCanvas& canvas, HiColor a, HiColor b);
void fill_pairs(FrameCanvas& canvas, HiColor a, HiColor b, std::size_t phase = 0);
using zoetra::testing::draw_rect;
// A mix of edits from a small palette: single pixels, runs longer than one
// packet, stretches of different pixels, edits around block and row ends,
// pairs of edits with gaps near 255 and 256, values with bit 15 set.
void random_edits(FrameCanvas& canvas, Random& random);

// A named series of pictures; the file written from it closes with the first.
struct Sequence {
  std::string name;
  std::vector<std::unique_ptr<FrameCanvas>> pictures;
};
std::size_t sequence_count();
Sequence make_sequence(std::size_t which);

}  // namespace zoetra::anim::testing
