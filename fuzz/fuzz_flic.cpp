// The FLIC writer's packet choice against a straight decode: frames made
// from the input are written as an FLC, FLI or 15-bit FLC and must read back
// exactly, the ring frame leading back to the first; every line's packets
// are also applied on their own and checked against the line they stand for.
//
// The input: a kind byte (0 FLC, 1 FLI, 2 15-bit FLC), a width byte (1 to
// 64; an FLI is always 320 x 200), a height byte (1 to 16), a palette size
// byte (1 to 256); then edits of 5 bytes: an operation, a 16-bit position,
// a length and a value. Operation 0 ends the frame (the next starts as a copy
// of it), 1 paints a run of the value, 2 paints values counting up from it,
// 3 sets palette entry `value` to the position's bytes and the length.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "anim/flic_line.h"
#include "anim/flic_writer.h"
#include "anim/reader.h"
#include "common/bytes.h"
#include "fuzz/require.h"

namespace {

using namespace zoetra::anim;
using zoetra::HiColor;
using zoetra::load_u16;
using zoetra::load_u32;
using zoetra::Rgb;
using zoetra::fuzzing::require;

// Keeps the work per input bounded: make_frames stops reading edits once this many frames are
// kept, even if input is left.
constexpr std::size_t kMaxFrames = 8;

// Three parallel lists: the same index in each is the same frame. All are filled whatever the
// kind, and the checks then read indices and palettes for the 8-bit kinds, or words for the 15-bit
// one.
struct Frames {
  std::vector<std::vector<std::uint8_t>> indices;
  std::vector<std::vector<Rgb>> palettes;
  std::vector<std::vector<HiColor>> words;
};

// Builds the frames by editing one working picture and palette in place and storing a snapshot at
// each frame end, so consecutive frames differ only where edits fell. At least one frame always
// comes back, even with no edits.
Frames make_frames(const FlicSettings& s, std::size_t colours,
                   std::span<const std::uint8_t> edits) {
  const std::size_t n = static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height);
  std::vector<std::uint8_t> indices(n, 0);
  std::vector<HiColor> words(n, 0);
  std::vector<Rgb> palette(colours);
  for (std::size_t i = 0; i < colours; ++i) {
    palette[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 3),
                  static_cast<std::uint8_t>(255 - i)};
  }
  Frames frames;
  const auto keep = [&] {
    frames.indices.push_back(indices);
    frames.palettes.push_back(palette);
    frames.words.push_back(words);
  };
  // Fewer than five bytes left at the end are ignored. The frame limit is tested before each edit,
  // so an edit after the last allowed frame is never applied.
  for (std::size_t at = 0; at + 5 <= edits.size() && frames.indices.size() < kMaxFrames; at += 5) {
    const std::uint8_t op = edits[at] % 4;
    // The modulo brings any 16-bit position inside the picture: with 320 x 200 = 64000 pixels,
    // 65000 becomes 1000. The length is then cut at the picture's end, not the line's, so a run
    // can spill over into following lines.
    const std::size_t position = load_u16(edits.data() + at + 1) % n;
    const std::size_t length = std::min<std::size_t>(edits[at + 3], n - position);
    const std::uint8_t value = edits[at + 4];
    if (op == 0) keep();
    for (std::size_t i = 0; (op == 1 || op == 2) && i < length; ++i) {
      // Counting up wraps at 256: from 250, the seventh pixel is 0. The index is then reduced to
      // the palette's size, while the word repeats the byte in both halves, 0x12 giving 0x1212,
      // and may therefore have its top bit set.
      const auto v = static_cast<std::uint8_t>(op == 1 ? value : value + i);
      indices[position + i] = static_cast<std::uint8_t>(v % colours);
      words[position + i] = static_cast<HiColor>(v * 0x0101u);
    }
    if (op == 3) {
      palette[value % colours] = {edits[at + 1], edits[at + 2], edits[at + 3]};
    }
  }
  // Stores what was painted after the last frame end. If the edits finished with operation 0, this
  // adds an identical copy, which gives the writer an unchanged frame.
  if (frames.indices.size() < kMaxFrames) keep();
  return frames;
}

// The 15-bit member's chunks decoded straight from their layout.
void decode_deep_frame(std::span<const std::uint8_t> file, std::size_t at, int width,
                       std::vector<HiColor>& picture) {
  // The frame's size counts its own 16-byte header, so the chunks run from at + 16 to this end.
  // `picture` must still hold the previous frame, because delta chunks leave skipped pixels alone.
  const std::size_t end = at + load_u32(file.data() + at);
  const unsigned chunks = load_u16(file.data() + at + 6);
  std::size_t c = at + 16;
  const auto w = static_cast<std::size_t>(width);
  for (unsigned k = 0; k < chunks; ++k) {
    const std::size_t size = load_u32(file.data() + c);
    const unsigned type = load_u16(file.data() + c + 4);
    // Checked before the payload is decoded, as the size also moves `c` to the next chunk.
    require(size >= 10 && size % 2 == 0 && c + size <= end);
    std::size_t p = c + 6;
    const auto word = [&] {
      const HiColor v = load_u16(file.data() + p);
      p += 2;
      return v;
    };
    if (type == 13) std::fill(picture.begin(), picture.end(), 0);
    if (type == 26) {
      for (auto& v : picture) v = word();
    }
    for (std::size_t y = 0; type == 25 && y < picture.size() / w; ++y) {
      // The byte at the start of each line is passed over; the line ends when its pixels add up to
      // the width.
      ++p;
      for (std::size_t x = 0; x < w;) {
        const auto count = static_cast<std::int8_t>(file[p++]);
        const std::size_t units = static_cast<std::size_t>(count < 0 ? -count : count);
        // A count of zero would never advance x and loop forever, and a packet past the width
        // would write into the next line. Both are stopped before any pixel is stored.
        require(units > 0 && x + units <= w);
        // Here a positive count is a run of one word and a negative one is that many literal
        // words. Type 27 below uses the opposite signs.
        const HiColor run = count > 0 ? word() : 0;
        for (std::size_t i = 0; i < units; ++i) picture[y * w + x + i] = count > 0 ? run : word();
        x += units;
      }
    }
    if (type == 27) {
      const unsigned lines = word();
      std::size_t y = 0;
      for (unsigned l = 0; l < lines; ++l, ++y) {
        unsigned packets = word();
        // A word with both top bits set is a line skip stored as a negative number: 0xFFFE adds
        // 0x10000 - 0xFFFE = 2 to y. Several may follow one another before the packet count, which
        // must have both bits clear.
        for (; (packets & 0xC000) == 0xC000; packets = word()) y += 0x10000u - packets;
        require(packets < 0x4000 && y < picture.size() / w);
        std::size_t x = 0;
        for (unsigned q = 0; q < packets; ++q) {
          // The skip is counted in pixels, and those pixels keep their values from the previous
          // frame.
          x += file[p++];
          const auto count = static_cast<std::int8_t>(file[p++]);
          const std::size_t units = static_cast<std::size_t>(count < 0 ? -count : count);
          require(units > 0 && x + units <= w);
          const HiColor run = count < 0 ? word() : 0;
          for (std::size_t i = 0; i < units; ++i) picture[y * w + x + i] = count < 0 ? run : word();
          x += units;
        }
      }
    }
    // The payload may end before its chunk does, but may not run past it.
    require(p <= c + size);
    c += size;
  }
  require(c == end);
}

void check_file(const FlicSettings& s, const Frames& frames, std::span<const std::uint8_t> file) {
  require(load_u32(file.data()) == file.size());
  // The header's count leaves out the ring frame, although the file holds one frame more.
  require(load_u16(file.data() + 6) == frames.indices.size());
  const std::size_t count = frames.indices.size();
  if (s.kind == FlicKind::flc15) {
    std::vector<HiColor> picture(frames.words[0].size(), 0);
    std::size_t at = 128;
    // Runs once past the last frame: with three frames, f = 3 is the ring frame and is compared
    // with frame 0.
    for (std::size_t f = 0; f <= count; ++f) {
      require(at < file.size());
      decode_deep_frame(file, at, s.width, picture);
      const auto& want = frames.words[f % count];
      // The input words can have the top bit set, but only 15 bits are stored: 0xFFFF must read
      // back as 0x7FFF.
      for (std::size_t i = 0; i < picture.size(); ++i) require(picture[i] == (want[i] & 0x7FFF));
      at += load_u32(file.data() + at);
    }
    require(at == file.size());
    return;
  }
  std::size_t seen = 0;
  const WalkResult walk =
      walk_animation(file, [&](const FrameImage& picture, const FrameInfo& info) {
        const std::size_t f = info.index % count;
        require(std::equal(frames.indices[f].begin(), frames.indices[f].end(),
                           picture.indices().begin()));
        for (std::size_t c = 0; c < frames.palettes[f].size(); ++c) {
          const Rgb want = frames.palettes[f][c];
          const Rgb got = picture.palette()[c];
          if (s.kind == FlicKind::fli) {
            // An FLI keeps six bits per component, so only the upper six are compared: 200 and 203
            // both give 50.
            require(got.red >> 2 == want.red >> 2 && got.green >> 2 == want.green >> 2 &&
                    got.blue >> 2 == want.blue >> 2);
          } else {
            require(got == want);
          }
        }
        ++seen;
        return true;
      });
  // The count of frames seen matters, since the comparisons above prove nothing for a frame the
  // walk never delivered.
  require(walk.complete() && walk.closes_loop && seen == count + 1);
}

// Every line of every frame pair, planned alone for the member's BRUN and
// delta and applied straight.
template <typename Pixel>
void check_lines(FlicKind kind, const std::vector<std::vector<Pixel>>& frames, int width) {
  LineScratch scratch;
  LinePlan plan;
  const auto w = static_cast<std::size_t>(width);
  const PacketCosts brun = kind == FlicKind::flc15 ? kByteRun16 : kByteRun8;
  const PacketCosts delta = kind == FlicKind::flc15 ? kWordDelta16
                            : kind == FlicKind::fli ? kLineDelta8
                                                    : kWordDelta8;
  for (const PacketCosts& costs : {brun, delta}) {
    for (std::size_t f = 0; f < frames.size(); ++f) {
      for (std::size_t y = 0; y < frames[f].size() / w; ++y) {
        const std::span<const Pixel> now(frames[f].data() + y * w, w);
        // A delta line is planned against the same line of the next frame in the ring, the last
        // frame taking the first; a single frame is paired with itself. BRUN has no skips and gets
        // an empty span.
        const std::span<const Pixel> before =
            costs.skips ? std::span<const Pixel>(frames[(f + 1) % frames.size()].data() + y * w, w)
                        : std::span<const Pixel>{};
        if (!plan_line<Pixel>(costs, before, now, scratch, plan)) {
          // Pairs from column 0 cannot end at an odd width's last column
          // without an unchanged column to skip.
          require(costs.unit == 2 && width % 2 == 1);
          continue;
        }
        // Starts from what a player would have on show. With no earlier line, a filler is used
        // instead (0x5A for 8-bit pixels), so a pixel that no packet covers keeps it and normally
        // fails the final comparison.
        std::vector<Pixel> line(before.begin(), before.end());
        line.resize(w, static_cast<Pixel>(0x5A5A));
        std::size_t x = 0;
        std::size_t bytes = 0;
        for (const LinePacket& p : plan.packets) {
          require(p.skip >= 0 && p.skip <= costs.max_skip && (costs.skips || p.skip == 0));
          // Packets must follow one another in order without overlap, and any gap must be exactly
          // the declared skip.
          require(static_cast<std::size_t>(p.start) == x + static_cast<std::size_t>(p.skip));
          require(p.units >= 1 && p.units <= (p.run ? costs.max_run : costs.max_literal));
          const auto start = static_cast<std::size_t>(p.start);
          const auto span = static_cast<std::size_t>(p.units * costs.unit);
          require(start + span <= w);
          const auto unit = static_cast<std::size_t>(costs.unit);
          // A run repeats its first unit: with two-pixel units, three units starting with pixels a
          // and b give a b a b a b. A literal copies every pixel.
          for (std::size_t i = 0; i < span; ++i)
            line[start + i] = now[start + (p.run ? i % unit : i)];
          // A run pays for one unit however long it is, a literal for each of its units. The sum
          // must match the planner's own total, on which its choice of packets rests.
          bytes +=
              static_cast<std::size_t>(costs.header + (p.run ? 1 : p.units) * costs.unit_bytes);
          x = start + span;
        }
        require(bytes == plan.bytes);
        require(std::equal(line.begin(), line.end(), now.begin()));
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  FlicSettings settings;
  settings.kind = static_cast<FlicKind>(data[0] % 3);
  // The remainder is taken before adding 1, so the size is never zero: a width byte of 64 gives 1,
  // and 63 gives 64.
  settings.width = settings.kind == FlicKind::fli ? kFliWidth : 1 + data[1] % 64;
  settings.height = settings.kind == FlicKind::fli ? kFliHeight : 1 + data[2] % 16;
  const std::size_t colours = 1 + std::size_t{data[3]};
  const Frames frames = make_frames(settings, colours, std::span(data + 4, size - 4));
  std::vector<FlicFrame> input;
  for (std::size_t f = 0; f < frames.indices.size(); ++f) {
    input.push_back(settings.kind == FlicKind::flc15
                        ? FlicFrame{{}, {}, frames.words[f]}
                        : FlicFrame{frames.indices[f], frames.palettes[f], {}});
  }
  const auto file = encode_flic(settings, input);
  require(file.ok());
  // Reading back shows only that the file is correct; check_lines then tests the planner's limits
  // and byte counts for each line on its own.
  check_file(settings, frames, *file);
  if (settings.kind == FlicKind::flc15) {
    check_lines(settings.kind, frames.words, settings.width);
  } else {
    check_lines(settings.kind, frames.indices, settings.width);
  }
  return 0;
}
