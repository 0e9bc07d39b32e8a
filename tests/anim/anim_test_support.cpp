/*
 * Supplies the animation tests with failing streams, test pictures and a parser for encoded
 * frames. The usual path is to build two canvases, encode them through a joined function, split
 * the bytes with chunks_of and read a chunk with packets_of. The parser works from the bytes
 * alone, so it checks the encoder independently. Random pictures depend on the seed and on the
 * order and number of draws: adding a draw changes what comes after it.
 */
#include "anim_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace zoetra::anim::testing {

bool FailingStream::append(std::span<const std::uint8_t> bytes) {
  // fails() counts the call as it answers, so each method may ask it just once. With fail_at 2,
  // calls 0 and 1 pass and the third fails.
  if (!fails()) return WatchedStream::append(bytes);
  // The division rounds down: of 5 bytes, 2 are kept.
  WatchedStream::append(bytes.first(bytes.size() / 2));
  return false;
}

bool FailingStream::overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (!fails()) return WatchedStream::overwrite(offset, bytes);
  return false;
}

bool FailingStream::close() {
  // A failing close does not reach the base class, so it leaves closed() unchanged.
  if (!fails()) return WatchedStream::close();
  return false;
}

bool FailingStream::append_all(std::span<const std::span<const std::uint8_t>> pieces) {
  // Joining the pieces first makes the frame one counted call, and a failure then halves the whole
  // frame, possibly in the middle of a piece.
  std::vector<std::uint8_t> whole;
  for (const auto piece : pieces) whole.insert(whole.end(), piece.begin(), piece.end());
  return append(whole);
}

JoinedFrame joined(const EncodedFrame& frame) {
  JoinedFrame out;
  // Held in a variable so that the pieces outlive the loop over their spans.
  const EncodedFrame::Pieces pieces = frame.pieces();
  for (const auto piece : pieces.spans()) {
    out.bytes.insert(out.bytes.end(), piece.begin(), piece.end());
  }
  out.packet_bytes = frame.packet_bytes();
  return out;
}

JoinedFrame joined_key_frame(const FrameCanvas& canvas) {
  EncodedFrame frame;
  // EXPECT is used because ASSERT needs a function that returns void. After a failed encode the
  // test goes on with whatever the frame holds.
  EXPECT_TRUE(encode_key_frame(canvas, frame).ok());
  return joined(frame);
}

JoinedFrame joined_delta_frame(const FrameCanvas& previous, const FrameCanvas& current) {
  EncodedFrame frame;
  EXPECT_TRUE(encode_delta_frame(previous, current, frame).ok());
  return joined(frame);
}

std::size_t differences(const FrameImage& picture, const FrameCanvas& canvas) {
  const auto words = picture.words();
  if (words.size() != canvas.pixels.size()) return canvas.pixels.size();
  std::size_t n = 0;
  // Whole words are compared, so a difference in bit 15 alone counts.
  for (std::size_t p = 0; p < words.size(); ++p) n += words[p] != canvas.pixels[p];
  return n;
}

std::unique_ptr<FrameCanvas> make_canvas(HiColor fill) {
  auto canvas = std::make_unique<FrameCanvas>();
  canvas->pixels.fill(fill);
  return canvas;
}

std::vector<std::uint8_t> hex(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    // Two characters make one byte, with or without spaces between pairs. A pair that does not
    // start with a number makes stoul throw, which fails the test.
    bytes.push_back(
        static_cast<std::uint8_t>(std::stoul(std::string(text.substr(i, 2)), nullptr, 16)));
    i += 2;
  }
  return bytes;
}

// Expects a 16-byte frame header with the chunk count in bytes 6 and 7, then chunks of a four-byte
// size, a two-byte type and the payload. The size leaves out those six bytes, so a size of 5 moves
// `at` by 11. Each EXPECT inside is paired with a plain test, because EXPECT records a failure
// without stopping the read.
std::vector<Chunk> chunks_of(std::span<const std::uint8_t> frame) {
  std::vector<Chunk> chunks;
  EXPECT_GE(frame.size(), 16u);
  if (frame.size() < 16) return chunks;
  const std::size_t count = std::size_t{frame[6]} | std::size_t{frame[7]} << 8;
  std::size_t at = 16;
  for (std::size_t c = 0; c < count; ++c) {
    EXPECT_LE(at + 6, frame.size()) << "chunk " << c;
    if (at + 6 > frame.size()) return chunks;
    const std::size_t size = std::size_t{frame[at]} | std::size_t{frame[at + 1]} << 8 |
                             std::size_t{frame[at + 2]} << 16 | std::size_t{frame[at + 3]} << 24;
    Chunk chunk;
    chunk.offset = at;
    chunk.type = static_cast<std::uint16_t>(frame[at + 4] | frame[at + 5] << 8);
    EXPECT_LE(at + 6 + size, frame.size()) << "chunk " << c;
    if (at + 6 + size > frame.size()) return chunks;
    chunk.payload.assign(frame.begin() + static_cast<std::ptrdiff_t>(at + 6),
                         frame.begin() + static_cast<std::ptrdiff_t>(at + 6 + size));
    chunks.push_back(std::move(chunk));
    at += 6 + size;
  }
  // Bytes left over after the last counted chunk fail the test as well.
  EXPECT_EQ(at, frame.size());
  return chunks;
}

std::uint64_t Random::next() {
  // The state just advances by a fixed step; the mixing below works on a copy, so the output never
  // feeds back into the sequence.
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace zoetra::anim::testing

namespace zoetra::anim::testing {

// Walks a payload laid out as a word giving the group count, a byte for the starting block, then
// groups of packets. The count word is 1 for one group, 3 for two and 5 for three. Reads go
// through at(), so a payload that ends too soon throws.
std::vector<Packet> packets_of(const Chunk& chunk) {
  std::vector<Packet> packets;
  const auto& p = chunk.payload;
  const bool delta = chunk.type == 27;
  auto u16 = [&](std::size_t at) { return static_cast<HiColor>(p.at(at) | p.at(at + 1) << 8); };
  const std::size_t groups = u16(0) / 2 + 1;
  std::size_t position = std::size_t{p.at(2)} * kBlockLength;
  std::size_t at = 3;
  for (std::size_t g = 0; g < groups; ++g) {
    if (g > 0) {
      // Groups after the first open with a skip stored as a negative 16-bit number: 0xFF00 moves
      // the position on by 0x10000 - 0xFF00 = 256.
      position += 0x10000u - u16(at);
      at += 2;
    }
    const std::size_t count = u16(at);
    at += 2;
    for (std::size_t k = 0; k < count; ++k) {
      if (delta) position += p.at(at++);
      const std::uint8_t c = p.at(at++);
      Packet packet;
      packet.position = position;
      packet.run = c < 128;
      // Below 128 the byte is a run length with one word behind it. Otherwise it is a literal of
      // 256 - c words: 0xFF means 1 and 0x80 means 128.
      packet.count = packet.run ? c : 256u - c;
      packet.first = u16(at);
      packet.last = packet.run ? packet.first : u16(at + 2 * (packet.count - 1));
      at += packet.run ? 2 : 2 * packet.count;
      position += packet.count;
      packets.push_back(packet);
    }
  }
  EXPECT_EQ(at, p.size());
  return packets;
}

void fill_noise(FrameCanvas& canvas, Random& random) {
  for (auto& px : canvas.pixels) px = random.pixel();
}

void fill_alternating(FrameCanvas& canvas, HiColor a, HiColor b) {
  for (std::size_t p = 0; p < kStreamLength; ++p) canvas.pixels[p] = p % 2 ? b : a;
}

void fill_pairs(FrameCanvas& canvas, HiColor a, HiColor b, std::size_t phase) {
  // With phase 0 the stream goes a a b b, with phase 1 it goes a b b a a. An odd phase makes a
  // pair straddle each block end, since the block length is even.
  for (std::size_t p = 0; p < kStreamLength; ++p) canvas.pixels[p] = (p + phase) / 2 % 2 ? b : a;
}

namespace {

// So few values make equal neighbours common, and several differ just in bit 15, such as 0 and
// 0x8000. The order matters: make_sequence draws from the first three or four entries.
constexpr HiColor kPalette[] = {0, 1, 2, 0x7FFF, 0x8000, 0x8001, 0xFFFF, 0x1234};

HiColor palette_pixel(Random& random) {
  return random.below(8) == 0 ? random.pixel() : kPalette[random.below(std::size(kPalette))];
}

void paint(FrameCanvas& canvas, std::size_t from, std::size_t length, HiColor value) {
  for (std::size_t p = from; p < std::min(from + length, kStreamLength); ++p) {
    canvas.pixels[p] = value;
  }
}

void paint_varied(FrameCanvas& canvas, std::size_t from, std::size_t length, HiColor seed) {
  for (std::size_t p = from; p < std::min(from + length, kStreamLength); ++p) {
    // The step is odd, so no value returns within 65536 pixels and neighbours always differ.
    // Lengths up to 300 therefore exceed the 128 pixels of one literal.
    canvas.pixels[p] = static_cast<HiColor>(seed + (p - from) * 0x9E37u);
  }
}

}  // namespace

void random_edits(FrameCanvas& canvas, Random& random) {
  const std::size_t edits = 1 + random.below(40);
  for (std::size_t e = 0; e < edits; ++e) {
    const HiColor value = palette_pixel(random);
    const std::size_t at = random.below(kStreamLength);
    switch (random.below(7)) {
      case 0:
        canvas.pixels[at] = value;
        break;
      case 1:
        paint(canvas, at, 1 + random.below(600), value);
        break;
      case 2:
        paint_varied(canvas, at, 1 + random.below(300), value);
        break;
      case 3: {  // around a block end
        const std::size_t end = (1 + random.below(kBlockCount - 1)) * kBlockLength;
        const std::size_t back = random.below(4);
        // The last painted pixel falls between end - 2 and end + 1, so the stretch may stop short
        // of the block end, touch it or cross it.
        paint(canvas, end - 1 - back, back + random.below(4), value);
        if (random.below(2)) canvas.pixels[end - 1] = palette_pixel(random);
        if (random.below(2)) canvas.pixels[end] = palette_pixel(random);
        break;
      }
      case 4: {  // around a row end
        const std::size_t end = (1 + random.below(kCanvasHeight - 1)) * kCanvasWidth;
        paint(canvas, end - 1 - random.below(3), 1 + random.below(5), value);
        break;
      }
      case 5: {  // two changes with a gap near the skip byte's limit
        // Gaps of 253 to 258 unchanged pixels lie on both sides of 255, the most one skip byte can
        // hold.
        const std::size_t gap = 253 + random.below(6);
        // XOR with a non-zero value makes sure the pixel changes, whatever it held.
        canvas.pixels[at] = static_cast<HiColor>(canvas.pixels[at] ^ 0x0421);
        if (at + gap + 1 < kStreamLength) {
          canvas.pixels[at + gap + 1] = static_cast<HiColor>(canvas.pixels[at + gap + 1] ^ 0x8000);
        }
        break;
      }
      default:  // only bit 15 flips
        canvas.pixels[at] = static_cast<HiColor>(canvas.pixels[at] ^ 0x8000);
        break;
    }
  }
}

namespace {

using Pictures = std::vector<std::unique_ptr<FrameCanvas>>;

std::unique_ptr<FrameCanvas> copy_of(const FrameCanvas& canvas) {
  return std::make_unique<FrameCanvas>(canvas);
}

Pictures random_series(std::uint64_t seed, std::size_t count) {
  Random random(seed);
  Pictures pictures;
  pictures.push_back(make_canvas());
  // Odd seeds start from noise and even ones from black, so edits are tried on both kinds of
  // ground.
  if (seed % 2) fill_noise(*pictures.back(), random);
  for (std::size_t i = 1; i < count; ++i) {
    pictures.push_back(copy_of(*pictures.back()));
    random_edits(*pictures.back(), random);
  }
  return pictures;
}

}  // namespace

std::size_t sequence_count() {
  // Cases 0 to 10 of make_sequence plus three random series, 11 to 13. A new case has to raise
  // this number to be reached by a loop over the count.
  return 14;
}

Sequence make_sequence(std::size_t which) {
  Sequence s;
  Pictures& p = s.pictures;
  Random random(which + 100);
  switch (which) {
    case 0:
      s.name = "OneBlackPicture";
      p.push_back(make_canvas());
      break;
    case 1:
      s.name = "FlatColours";
      // 0x7FFF appears twice in a row to give one pair of identical pictures.
      for (HiColor c : std::initializer_list<HiColor>{0x0000, 0x7FFF, 0x7FFF, 0x1234, 0x8000})
        p.push_back(make_canvas(c));
      break;
    case 2:
      s.name = "Noise";
      for (int i = 0; i < 3; ++i) {
        p.push_back(make_canvas());
        fill_noise(*p.back(), random);
      }
      break;
    case 3:
      s.name = "TwoColoursAlternating";
      p.push_back(make_canvas());
      fill_alternating(*p.back(), 0x001F, 0x7C00);
      p.push_back(make_canvas());
      fill_alternating(*p.back(), 0x7C00, 0x001F);
      break;
    case 4:
      s.name = "Pairs";
      for (std::size_t phase = 0; phase < 3; ++phase) {
        p.push_back(make_canvas());
        fill_pairs(*p.back(), 0x03E0, 0x0001, phase);
      }
      break;
    case 5: {
      s.name = "MovingShape";
      auto background = make_canvas();
      for (int row = 0; row < kCanvasHeight; ++row) {
        for (int column = 0; column < kCanvasWidth; ++column) {
          background->at(column, row) = static_cast<HiColor>(row / 8 << 5 | column / 32);
        }
      }
      for (int step = 0; step < 8; ++step) {
        // Each step starts from the clean background, so a delta must also restore what the shapes
        // uncovered.
        p.push_back(copy_of(*background));
        draw_rect(*p.back(), -40 + step * 97, 30 + step * 50, 120, 90, 0x7FE0);
        draw_rect(*p.back(), 600 - step * 80, 400 - step * 55, 3, 200, 0x801F);
      }
      break;
    }
    case 6: {
      s.name = "ChangesAtBlockEnds";
      p.push_back(make_canvas());
      for (int round = 0; round < 6; ++round) {
        p.push_back(copy_of(*p.back()));
        for (std::size_t b = 1; b < kBlockCount; ++b) {
          const std::size_t end = b * kBlockLength;
          for (std::size_t k = end - 3; k < end + 3; ++k) {
            if (random.below(2)) p.back()->pixels[k] = kPalette[random.below(3)];
          }
        }
        p.back()->pixels[kStreamLength - 1 - random.below(2)] = kPalette[random.below(3)];
      }
      break;
    }
    case 7: {
      s.name = "ChangesAtRowEnds";
      p.push_back(make_canvas());
      for (int round = 0; round < 4; ++round) {
        p.push_back(copy_of(*p.back()));
        // Every seventh row end puts the edits about 4480 pixels apart, too far for a skip byte.
        for (int row = 1; row < kCanvasHeight; row += 7) {
          const std::size_t end = static_cast<std::size_t>(row) * kCanvasWidth;
          paint(*p.back(), end - 1 - random.below(3), 1 + random.below(5),
                kPalette[random.below(4)]);
        }
      }
      break;
    }
    case 8:
      s.name = "Bit15";
      p.push_back(make_canvas(0x0421));
      p.push_back(make_canvas(0x8421));
      p.push_back(copy_of(*p.back()));
      for (std::size_t k = 0; k < kStreamLength; k += 3) p.back()->pixels[k] ^= 0x8000;
      break;
    case 9:
      s.name = "SparseGaps";
      p.push_back(make_canvas());
      for (std::size_t gap : {254u, 255u, 256u, 257u, 4000u, 32766u}) {
        // Each picture starts from the black one, so its dots have exactly `gap` black pixels
        // between them. The delta from the picture before must also clear the older dots.
        p.push_back(copy_of(*p.front()));
        for (std::size_t at = 5; at < kStreamLength; at += gap + 1) p.back()->pixels[at] = 9;
      }
      break;
    case 10:
      s.name = "NoiseThenRepeats";
      p.push_back(make_canvas());
      fill_noise(*p.back(), random);
      // An unchanged noisy picture, then a change to black over the whole canvas, then unchanged
      // black.
      p.push_back(copy_of(*p.back()));
      p.push_back(make_canvas());
      p.push_back(make_canvas());
      break;
    default:
      s.name = "Random" + std::to_string(which);
      p = random_series(which, 10);
      break;
  }
  return s;
}

}  // namespace zoetra::anim::testing
