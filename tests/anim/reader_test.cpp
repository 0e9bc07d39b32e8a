/*
 * Checks the reader from both sides: what the writer produces must decode to the same pictures,
 * and damaged files must give a fault with the right offset and reason. Walks hand each decoded
 * picture to a visitor, which compares it and may end the walk by returning false. The damage
 * tests share one small file, built afresh by the fixture for each test, whose byte positions are
 * fixed by constants. Later tests cover unusual but accepted chunks, early stops and the wording
 * of faults.
 */
#include "anim/reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "anim/writer.h"
#include "anim_test_support.h"

namespace zoetra::anim {
namespace {

using testing::hex;
using testing::make_canvas;

// Each comparison adds 0 or 1, so the sum is the number of pixels that differ.
std::size_t differences(const FrameCanvas& a, const FrameCanvas& b) {
  std::size_t n = 0;
  for (std::size_t p = 0; p < kStreamLength; ++p) n += a.pixels[p] != b.pixels[p];
  return n;
}

using testing::differences;

// ---------------------------------------------------------------------------
// Round trips: what the writer writes decodes to every picture again.

class RoundTrip : public ::testing::TestWithParam<std::size_t> {};

// For n pictures the file holds n + 1 frames: a key frame, n - 1 deltas and a closing delta back
// to picture 0. With n = 1 the closing delta compares the picture with itself.
TEST_P(RoundTrip, EveryPictureComesBack) {
  const testing::Sequence sequence = testing::make_sequence(GetParam());
  const auto& pictures = sequence.pictures;
  const std::size_t n = pictures.size();

  std::vector<const FrameCanvas*> order;
  for (const auto& picture : pictures) order.push_back(picture.get());
  const auto encoded = encode_animation(order, {.speed = 3});
  ASSERT_TRUE(encoded.ok());
  const std::vector<std::uint8_t>& file = *encoded;
  // Each frame on its own, and the header they add up to.
  std::vector<testing::JoinedFrame> frames;
  // Encoding every frame separately gives expected lengths and packet bytes that don't depend on
  // walking the file under test.
  frames.push_back(testing::joined_key_frame(*pictures[0]));
  FileHeader header = key_frame_file_header(frames[0].packet_bytes, 3);
  for (std::size_t i = 1; i <= n; ++i) {
    // At i = n the index wraps to 0, which makes the last entry the closing frame.
    frames.push_back(testing::joined_delta_frame(*pictures[i - 1], *pictures[i % n]));
    header.size_total += frames[i].packet_bytes;
  }
  // The header counts the frames after the key frame, so a file of n + 1 frames stores n.
  header.frame_count = static_cast<std::uint16_t>(n);

  std::size_t offset = kFileHeaderSize;
  std::uint64_t size_total = 0;
  std::size_t i = 0;
  const WalkResult walked =
      walk_animation(file, [&](const FrameImage& picture, const FrameInfo& info) {
        SCOPED_TRACE(i);
        const FrameCanvas& expected = *pictures[i % n];
        EXPECT_EQ(differences(picture, expected), 0u) << "pixels differ";
        EXPECT_EQ(info.index, i);
        EXPECT_EQ(info.offset, offset);
        EXPECT_EQ(info.length, frames[i].bytes.size());
        EXPECT_EQ(info.packet_bytes, frames[i].packet_bytes);
        // Byte 6 is the low byte of the chunk count. A frame has at most 10 chunks, so this byte
        // alone holds the count.
        EXPECT_EQ(info.chunk_count, frames[i].bytes[6]);
        if (i > 0) {
          EXPECT_EQ(info.pixels_changed, differences(*pictures[i - 1], expected));
        }
        // Adding up the lengths from the end of the file header must reach the file size exactly,
        // which shows that the frames follow each other without gaps or leftover bytes.
        offset += info.length;
        size_total += info.packet_bytes;
        ++i;
        return !::testing::Test::HasFatalFailure();
      });
  ASSERT_TRUE(walked.header.has_value());
  EXPECT_EQ(walked.header->own, header);
  EXPECT_TRUE(walked.status);
  EXPECT_EQ(i, n + 1);
  EXPECT_EQ(walked.frames_in_file, n + 1);
  EXPECT_EQ(walked.frames_good, n + 1);
  EXPECT_TRUE(walked.closes_loop);
  EXPECT_EQ(offset, file.size());
  EXPECT_EQ(size_total, header.size_total);
}

INSTANTIATE_TEST_SUITE_P(Sequences, RoundTrip,
                         ::testing::Range<std::size_t>(0, testing::sequence_count()),
                         [](const auto& param_info) {
                           return testing::make_sequence(param_info.param).name;
                         });

// ---------------------------------------------------------------------------
// A small file to damage: a black key frame (7,413 bytes at 128), a frame
// that sets position 100 to 0x7FFF (50 bytes at 7,541) and a frame that
// changes nothing (27 bytes at 7,591).

constexpr std::size_t kDelta = 7541;
// After the 5-byte head come a skip of 100 and a literal of 1 (FF), which leaves position 101. The
// long skip 0x8066 is -32,666 and leads to 32,767, the block's last pixel. A new packet count of
// 1, a skip of 0 and a run of 1 black pixel follow. The long skip and the second packet count are
// control words too, hence 3 instead of 1.
constexpr std::size_t kDeltaPayload = kDelta + 16 + 6;  // 03 00 00 01 00 64 FF FF 7F 66 80 ...
// The first chunk's payload takes 17 bytes, then comes a 6-byte chunk header. Block 9 has no
// changes, so its payload is the 5-byte head alone and the frame ends at 7,591.
constexpr std::size_t kDeltaBlock9 = kDeltaPayload + 17 + 6;
constexpr std::size_t kUnchanged = 7591;
constexpr std::size_t kFileSize = 7618;

class SmallFile : public ::testing::Test {
 protected:
  void SetUp() override {
    black_ = make_canvas();
    dot_ = make_canvas();
    dot_->pixels[100] = 0x7FFF;
    // No closing frame: the last frame changes nothing.
    MemoryStream stream;
    AnimationWriter writer(stream, 0);
    EncodedFrame frame;
    EXPECT_TRUE(encode_key_frame(*black_, frame).ok());
    ASSERT_TRUE(writer.append(frame).ok());
    EXPECT_TRUE(encode_delta_frame(*black_, *dot_, frame).ok());
    ASSERT_TRUE(writer.append(frame).ok());
    EXPECT_TRUE(encode_delta_frame(*dot_, *dot_, frame).ok());
    ASSERT_TRUE(writer.append(frame).ok());
    ASSERT_TRUE(writer.finish().ok());
    file_ = stream.bytes();
    // The damage tests address bytes by fixed offsets, so the layout is checked here before any of
    // them relies on it.
    ASSERT_EQ(file_.size(), kFileSize);
    ASSERT_EQ(std::vector<std::uint8_t>(file_.begin() + kDeltaPayload,
                                        file_.begin() + kDeltaPayload + 17),
              hex("03 00 00 01 00 64 FF FF 7F 66 80 01 00 00 01 00 00"));
  }

  // Decodes the file; true when it checks out and gives the same header
  // and pictures as the undamaged one.
  bool same_as_original(std::span<const std::uint8_t> file) {
    const FrameCanvas* expected[] = {black_.get(), dot_.get(), dot_.get()};
    bool same = true;
    const WalkResult walked =
        walk_animation(file, [&](const FrameImage& picture, const FrameInfo& info) {
          // The index test comes first because it guards the array access. Returning false at the
          // first difference ends the walk, which leaves fewer than 3 good frames.
          same = same && info.index < 3 && differences(picture, *expected[info.index]) == 0;
          return same;
        });
    // The delta adds one literal and one run of 3 bytes each. Skip bytes, long skips and packet
    // counts are not part of the size total, and the last frame has no packets.
    FileHeader original = key_frame_file_header(7287 + 6, 0);
    original.frame_count = 2;
    // The status is tested before the header is dereferenced, as a walk that fails may have no
    // header to compare.
    return same && walked.status && walked.header->own == original && walked.frames_good == 3;
  }

  std::unique_ptr<FrameCanvas> black_, dot_;
  std::vector<std::uint8_t> file_;
};

TEST_F(SmallFile, Faults) {
  // The fault is expected where the reader notices the damage, which can be far from the changed
  // byte. With 258 packets instead of 259 in block 0, the fault lies at 155 + 258 * 3 = 929, where
  // the packets read so far end. The long skip cases start from position 101: 0x8065 skips 32,667
  // to exactly 32,768, which is accepted until the run that follows, while 0x8064 skips one more
  // and is a fault itself.
  const struct {
    const char* name;
    std::size_t at;
    const char* bytes;  // written over the file at `at`
    std::size_t fault_at;
    const char* reason;  // part of the fault's reason
  } cases[] = {
      {"FileMagic", 4, "00 00", 4, "bad file magic 0x0000"},
      {"Width", 8, "7F 02", 8, "width 639"},
      {"Height", 10, "E1 01", 10, "height 481"},
      {"Depth", 12, "0F 00", 12, "depth 15"},
      {"Speed", 16, "C9 00", 16, "speed 201"},
      {"ReservedAfterDepth", 14, "01", 14, "reserved file header byte 14"},
      {"ReservedTail", 100, "01", 100, "reserved file header byte 100"},
      {"FrameSizeField", 128, "17", 128, "frame 0: frame size field 23"},
      {"FrameMagic", 132, "FA F2", 132, "frame 0: bad frame magic 0xF2FA"},
      {"KeyChunkCount", 134, "09", 134, "chunk count 9, expected 10"},
      {"FrameReserved", 140, "01", 140, "reserved frame header byte 12"},
      {"KeyChunkType", 148, "1B", 148, "chunk 0: chunk type 27, expected 25"},
      {"KeyControlWords", 150, "02", 150, "control-word count 2"},
      {"KeyBlockIndex", 152, "01", 152, "holds block 1, expected block 0"},
      {"KeyPacketsShort", 153, "02 01", 929, "258 packets leave block 0 short of its end"},
      {"KeyOnePacket", 153, "01 00", 158, ": 1 packet leaves block 0 short of its end"},
      {"KeyPacketsTooMany", 153, "04 01", 932, "chunk size ends inside a packet"},
      {"KeyCountByteZero", 155, "00", 155, "count byte 0"},
      {"KeyRunPastBlockEnd", 929, "03", 929, "run of 3 pixels passes the end of block 0"},
      {"KeyLiteralPastBlockEnd", 929, "FD", 929, "literal of 3 pixels passes the end of block 0"},
      {"ChunkSizeTooLarge", 144, "0F 03", 932, "chunk size 783 but its packets take 782 bytes"},
      {"ChunkSizeTooSmall", 144, "0D 03", 930, "chunk size ends inside a run packet"},
      {"ChunkPastFileEnd", 144, "FF FF FF 00", 144, "runs past the end of the file"},
      {"ChunkShorterThanHead", 144, "04 00 00 00", 144, "shorter than the 5-byte payload head"},
      {"DeltaChunkCountZero", kDelta + 6, "00", kDelta + 6, "frame 1: chunk count 0"},
      {"DeltaChunkCountEleven", kDelta + 6, "0B", kDelta + 6, "chunk count 11, expected 1 to 10"},
      {"DeltaChunkType", kDelta + 20, "19", kDelta + 20, "chunk type 25, expected 27"},
      {"DeltaControlWordsEven", kDeltaPayload, "02", kDeltaPayload, "even control-word count 2"},
      {"DeltaControlWordsTooMany", kDeltaPayload, "05", kDeltaPayload + 17,
       "chunk size ends inside a long skip"},
      {"DeltaBlock9NotLast", kDeltaPayload + 2, "09", kDeltaPayload + 2,
       "block 9 before the frame's last chunk"},
      {"DeltaBlockBeyond9", kDeltaPayload + 2, "0A", kDeltaPayload + 2, "block index 10"},
      {"DeltaLastChunkNotBlock9", kDeltaBlock9 + 2, "08", kDeltaBlock9 + 2,
       "last chunk holds block 8, not block 9"},
      {"DeltaBlocksDescend", kDeltaBlock9 + 2, "00", kDeltaBlock9 + 2,
       "block index 0 after block 0"},
      {"DeltaCountByteZero", kDeltaPayload + 6, "00", kDeltaPayload + 6, "count byte 0"},
      {"LongSkipOf1", kDeltaPayload + 9, "FF FF", kDeltaPayload + 9,
       "long skip 0xFFFF outside 256..32767"},
      {"LongSkipOf255", kDeltaPayload + 9, "01 FF", kDeltaPayload + 9, "long skip 0xFF01"},
      {"LongSkipOf32768", kDeltaPayload + 9, "00 80", kDeltaPayload + 9, "long skip 0x8000"},
      {"LongSkipPositive", kDeltaPayload + 9, "00 01", kDeltaPayload + 9, "long skip 0x0100"},
      {"LongSkipPastBlockEnd", kDeltaPayload + 9, "64 80", kDeltaPayload + 9,
       "long skip of 32668 passes the end of block 0"},
      {"LongSkipToBlockEndThenRun", kDeltaPayload + 9, "65 80", kDeltaPayload + 14,
       "run of 1 pixel passes the end of block 0"},
      {"SkipBytePastBlockEnd", kDeltaPayload + 13, "02", kDeltaPayload + 13,
       "skip of 2 passes the end of block 0"},
      {"DeltaLiteralPastBlockEnd", kDeltaPayload + 14, "FE", kDeltaPayload + 14,
       "literal of 2 pixels passes the end of block 0"},
      {"EmptyGroupAfterLongSkip", kDeltaPayload + 11, "00", kDeltaPayload + 13,
       "chunk size 17 but its packets take 13 bytes"},
      {"SizeTotal", 0, "78", 0, "size total 7288, but the packets take 7293 bytes"},
      {"FrameCountTooLarge", 6, "03", kFileSize, "frame 3: file ends inside the frame header"},
      {"FrameCountTooSmall", 6, "01", kUnchanged, "27 bytes after the last frame"},
      {"LastFrameMagic", kUnchanged + 4, "00 00", kUnchanged + 4, "frame 2: bad frame magic"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> damaged = file_;
    const auto bytes = hex(c.bytes);
    // The bytes are overwritten in place, so the file keeps its length and later offsets stay
    // valid.
    std::copy(bytes.begin(), bytes.end(), damaged.begin() + static_cast<std::ptrdiff_t>(c.at));
    const ReadStatus walked = walk_animation(damaged).status;
    ASSERT_FALSE(walked);
    const ReadFault& fault = walked.error();
    EXPECT_EQ(fault.offset, c.fault_at) << fault.reason();
    // Only part of the reason is compared, so a case can leave out the frame and chunk prefix.
    EXPECT_NE(fault.reason().find(c.reason), std::string::npos) << fault.reason();
  }
}

TEST_F(SmallFile, TrailingByte) {
  file_.push_back(0);
  const ReadStatus walked = walk_animation(file_).status;
  ASSERT_FALSE(walked);
  EXPECT_EQ(walked.error().offset, kFileSize);
  EXPECT_EQ(walked.error().reason(), "1 byte after the last frame");
}

// Every prefix of the file is a fault inside the prefix, never a crash.
TEST_F(SmallFile, TruncatedAtEveryOffset) {
  for (std::size_t size = 0; size < file_.size(); ++size) {
    const ReadStatus walked = walk_animation(std::span(file_).first(size)).status;
    ASSERT_FALSE(walked) << size;
    // A fault may lie at the very end of the prefix, where the next byte would have been, but not
    // beyond it.
    ASSERT_LE(walked.error().offset, size);
    ASSERT_FALSE(walked.error().reason().empty());
  }
  // Inside the file header the fault lies where the bytes run out, not at the start of the header.
  EXPECT_EQ(walk_animation(std::span(file_).first(100)).status.error().offset, 100u);
}

// Inverting any one byte gives a fault or a file that reads differently.
// The one exception: the long skip's low byte, inverted, moves the run that
// rewrites block 0's last pixel (black) onto another black pixel of the
// block, which reads the same.
TEST_F(SmallFile, InvertedBytes) {
  // The undamaged file must pass first; otherwise a failed comparison below would prove nothing
  // about the inverted byte.
  ASSERT_TRUE(same_as_original(file_));
  // Two of the three bytes of each black run are pixel values, and these fill nearly two thirds of
  // the file. Faults can therefore come from little more than a third of the bytes, and the final
  // check asks for over a quarter.
  std::size_t faults = 0;
  for (std::size_t at = 0; at < file_.size(); ++at) {
    file_[at] ^= 0xFF;
    const ReadStatus walked = walk_animation(file_).status;
    if (!walked) {
      ++faults;
      ASSERT_LE(walked.error().offset, file_.size());
    } else if (at != kDeltaPayload + 9) {
      EXPECT_FALSE(same_as_original(file_)) << "byte " << at << " went unnoticed";
    }
    // A second XOR with 0xFF restores the byte, so each round damages one byte only.
    file_[at] ^= 0xFF;
  }
  // Pixel values are the only bytes whose damage is no fault.
  EXPECT_GT(faults, file_.size() / 4);
}

// What the format allows though the writer never writes it.
TEST_F(SmallFile, LiberalReadings) {
  {  // an empty chunk for block 3 before block 9 in the last frame
    std::vector<std::uint8_t> file = file_;
    // Size 5, type 27, one control word, block 3 and a packet count of 0: the head alone. Without
    // packets the size total stays as it is.
    const auto chunk = hex("05 00 00 00 1B 00 01 00 03 00 00");
    file.insert(file.begin() + static_cast<std::ptrdiff_t>(kUnchanged + 16), chunk.begin(),
                chunk.end());
    // The chunk count is the one field to adjust, since the frame's size field stays at 22
    // whatever the frame's length.
    file[kUnchanged + 6] = 2;
    EXPECT_TRUE(walk_animation(file).status);
  }
  {  // a delta chunk that rewrites unchanged pixels and stops before its block's end
    std::vector<std::uint8_t> file = file_;
    // A skip of 0 and a run of 127 black pixels, then a skip of 16 and a literal of 0x1234, which
    // lands on 127 + 16 = 143. The rest of the block is left out and keeps its pixels.
    const auto payload = hex("01 00 00 02 00 00 7F 00 00 10 FF 34 12");  // run 127 of 0, lit 1
    const auto header = hex("0D 00 00 00 1B 00");
    file[kDeltaPayload - 6] = 17;
    // replace the dot frame's first chunk with the new one
    file.erase(file.begin() + static_cast<std::ptrdiff_t>(kDeltaPayload - 6),
               file.begin() + static_cast<std::ptrdiff_t>(kDeltaPayload + 17));
    std::vector<std::uint8_t> chunk = header;
    chunk.insert(chunk.end(), payload.begin(), payload.end());
    file.insert(file.begin() + static_cast<std::ptrdiff_t>(kDeltaPayload - 6), chunk.begin(),
                chunk.end());
    // size total: key 7287 + run 3 + literal 3
    file[0] = 0x7D;
    FrameInfo info;
    HiColor written = 0;
    const WalkResult walked =
        walk_animation(file, [&](const FrameImage& picture, const FrameInfo& frame) {
          // The key frame is passed over and the walk ends at the delta. Its values are copied out
          // because the checks come after the walk.
          if (frame.index != 1) return true;
          info = frame;
          written = picture.words()[143];
          return false;
        });
    ASSERT_TRUE(walked.status);
    ASSERT_EQ(walked.frames_good, 2u);
    EXPECT_EQ(info.pixels_changed, 1u);  // the run writes values already there
    EXPECT_EQ(written, 0x1234);
    // The run and the literal take 3 bytes each; their two skip bytes don't count.
    EXPECT_EQ(info.packet_bytes, 6u);
  }
}

TEST(AnimationReader, EmptyFileAndKeyFrameAlone) {
  const std::vector<std::uint8_t> nothing;
  const ReadStatus empty = walk_animation(nothing).status;
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().offset, 0u);
  EXPECT_EQ(empty.error().cause, Cause::header_short);
  EXPECT_EQ(empty.error().reason(), "file of 0 bytes ends inside the 128-byte file header");
  const auto black = make_canvas();
  // A file of the key frame alone.
  MemoryStream stream;
  AnimationWriter writer(stream, 0);
  EncodedFrame key;
  EXPECT_TRUE(encode_key_frame(*black, key).ok());
  ASSERT_TRUE(writer.append(key).ok());
  ASSERT_TRUE(writer.finish().ok());
  const WalkResult walked = walk_animation(stream.bytes());
  EXPECT_TRUE(walked.status);
  EXPECT_EQ(walked.frames_in_file, 1u);
  // The only picture is also the first, so the loop counts as closed without a closing frame.
  EXPECT_TRUE(walked.closes_loop);
}

// A visitor that stops the walk: no fault, the frames so far counted.
TEST(AnimationReader, VisitorEndsTheWalk) {
  const auto black = make_canvas();
  // One picture gives two frames, a key frame and a closing one, so stopping at the first leaves a
  // frame unread.
  const auto file = encode_animation({black.get()}, {});
  ASSERT_TRUE(file.ok());
  const WalkResult walked =
      walk_animation(*file, [](const FrameImage&, const FrameInfo&) { return false; });
  EXPECT_TRUE(walked.status);
  EXPECT_TRUE(walked.stopped);
  EXPECT_EQ(walked.frames_good, 1u);
  // An early stop keeps the status good, so callers who need the whole file must ask complete() as
  // well.
  EXPECT_FALSE(walked.complete());
}

// Every cause has its message, and the numbers go where the message says.
TEST(ReadFault, MessageTable) {
  // Cause::count ends the enumeration and has no message of its own, so the loop stops before it.
  for (std::size_t c = 0; c < static_cast<std::size_t>(Cause::count); ++c) {
    EXPECT_FALSE(cause_template(static_cast<Cause>(c)).empty()) << c;
  }
  // A fault is given as offset, cause, frame, chunk and the numbers for its message. kNone drops
  // the frame or chunk prefix, and a count of 1 selects the singular, as in "1 packet leaves" and
  // "3 packets leave".
  const struct {
    ReadFault fault;
    const char* reason;
  } cases[] = {
      {{7, Cause::block_short, 2, 0, {1, 4, 0}},
       "frame 2: chunk 0: 1 packet leaves block 4 short of its end"},
      {{7, Cause::block_short, 2, ReadFault::kNone, {3, 4, 0}},
       "frame 2: 3 packets leave block 4 short of its end"},
      {{4, Cause::bad_file_magic, ReadFault::kNone, ReadFault::kNone, {0xAF11, 0, 0}},
       "bad file magic 0xAF11"},
      {{0, Cause::size_total_mismatch, ReadFault::kNone, ReadFault::kNone, {9, 1, 0}},
       "size total 9, but the packets take 1 byte"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.fault.reason(), c.reason);
}

}  // namespace
}  // namespace zoetra::anim
