// The FLIC family's 8-bit members.
//
//   file header  size (u32), magic 0xAF11 (FLI) or 0xAF12 (FLC), frames
//                (u16, the ring frame not counted), width, height, depth
//                (0 or 8), flags, speed (FLI: u16 in 1/70 s; FLC: u32 in ms),
//                the rest not needed for the pictures
//   frame        size (u32, header included), magic 0xF1FA, chunk count
//                (u16), 10 more bytes; then the chunks, each a size (u32,
//                header included) and a type (u16). A frame of magic 0xF100
//                ahead of the first frame is a prefix, skipped whole.
//   chunks       COLOR_256 (4) and COLOR_64 (11): packets of a skip and a
//                count (0 = 256) of colours, 8-bit or 6-bit components;
//                SS2 (7): lines of 16-bit pixel pairs, with line skips;
//                LC (12): the lines from a first one, byte packets;
//                BLACK (13); BRUN (15): every line in byte runs;
//                COPY (16): the picture raw; others (the postage stamp, 18)
//                are skipped.
//
// Every field is read from within its chunk, and every packet is kept within
// its line and the picture; a fault names the byte where it lies.
#include "anim/family.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/bytes.h"

namespace zoetra::anim {

namespace {

using Values = std::array<std::uint64_t, 3>;

constexpr std::uint16_t kPrefixMagic = 0xF100;
constexpr std::size_t kMaxSide = 16384;
constexpr std::uint64_t kMaxPictureBytes = std::uint64_t{512} << 20;  // as 8-bit RGB
// More clearing than this in one walk is refused: a few bytes each, black
// chunks could otherwise keep a reader busy for ever.
constexpr std::uint64_t kMaxCleared = std::uint64_t{1} << 28;

constexpr std::size_t kSpeedAt = 16;

enum ChunkType : std::uint16_t {
  kColour256 = 4,
  kSs2 = 7,
  kColour64 = 11,
  kLc = 12,
  kBlack = 13,
  kBrun = 15,
  kCopy = 16,
};

ReadFault fault_at(std::size_t offset, Cause cause, Values values = {},
                   std::size_t frame = ReadFault::kNone, std::size_t chunk = ReadFault::kNone) {
  ReadFault fault;
  fault.offset = offset;
  fault.cause = cause;
  fault.values = values;
  fault.frame = frame;
  fault.chunk = chunk;
  return fault;
}

// One chunk's payload, read front to back; every read is checked against
// its end.
class ChunkData {
 public:
  ChunkData(std::span<const std::uint8_t> file, std::size_t at, std::size_t end, std::size_t frame,
            std::size_t chunk)
      : file_(file), at_(at), end_(end), frame_(frame), chunk_(chunk) {}

  std::size_t at() const { return at_; }
  std::size_t left() const { return end_ - at_; }
  bool has(std::size_t n) const { return left() >= n; }
  std::uint8_t u8() { return file_[at_++]; }
  std::int8_t s8() { return static_cast<std::int8_t>(file_[at_++]); }
  std::uint16_t u16() {
    const std::uint16_t v = load_u16(file_.data() + at_);
    at_ += 2;
    return v;
  }
  const std::uint8_t* bytes(std::size_t n) {
    const std::uint8_t* p = file_.data() + at_;
    at_ += n;
    return p;
  }

  ReadFault fault(std::size_t offset, Cause cause, Values values = {}) const {
    return fault_at(offset, cause, values, frame_, chunk_);
  }
  ReadFault fault(Cause cause, Values values = {}) const { return fault(at_, cause, values); }

 private:
  std::span<const std::uint8_t> file_;
  std::size_t at_;
  std::size_t end_;
  std::size_t frame_;
  std::size_t chunk_;
};

// Writes into the picture, counting the pixels whose index changes.
struct Pixels {
  std::uint8_t* data;
  std::size_t width;
  std::size_t height;
  std::size_t changed = 0;

  std::uint8_t* row(std::size_t y) { return data + y * width; }
  void put(std::uint8_t* to, std::uint8_t value) {
    changed += *to != value;
    *to = value;
  }
  void fill(std::uint8_t* to, std::size_t n, std::uint8_t value) {
    changed += n - static_cast<std::size_t>(std::count(to, to + n, value));
    std::memset(to, value, n);
  }
  void copy(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) put(to + i, from[i]);
  }
};

constexpr std::uint8_t widen6(std::uint8_t v) {
  return static_cast<std::uint8_t>((v << 2) | (v >> 4));
}

std::optional<ReadFault> read_palette(ChunkData& data, Palette& palette, bool six_bit,
                                      bool& changed) {
  if (!data.has(2)) return data.fault(Cause::palette_past_chunk);
  const std::uint16_t packets = data.u16();
  std::size_t next = 0;
  for (std::size_t p = 0; p < packets; ++p) {
    const std::size_t packet_at = data.at();
    if (!data.has(2)) return data.fault(Cause::palette_past_chunk);
    next += data.u8();
    const std::uint8_t count_byte = data.u8();
    const std::size_t count = count_byte == 0 ? 256 : count_byte;
    if (next + count > palette.size()) {
      return data.fault(packet_at, Cause::palette_past_256, {count, next});
    }
    if (!data.has(3 * count)) return data.fault(Cause::palette_past_chunk);
    const std::uint8_t* c = data.bytes(3 * count);
    for (std::size_t i = 0; i < count; ++i, c += 3) {
      const Rgb colour =
          six_bit ? Rgb{widen6(c[0]), widen6(c[1]), widen6(c[2])} : Rgb{c[0], c[1], c[2]};
      changed = changed || palette[next + i] != colour;
      palette[next + i] = colour;
    }
    next += count;
  }
  return std::nullopt;
}

// Byte-run key frame: every line in runs (positive counts) and literals
// (negative), the line's leading packet count ignored as the width decides.
std::optional<ReadFault> read_brun(ChunkData& data, Pixels& pixels) {
  for (std::size_t y = 0; y < pixels.height; ++y) {
    if (!data.has(1)) return data.fault(Cause::line_past_chunk, {y});
    data.u8();
    std::uint8_t* row = pixels.row(y);
    std::size_t x = 0;
    while (x < pixels.width) {
      const std::size_t packet_at = data.at();
      if (!data.has(1)) return data.fault(Cause::packet_past_chunk, {y});
      const int count = data.s8();
      const std::size_t n = static_cast<std::size_t>(count < 0 ? -count : count);
      if (n > pixels.width - x) return data.fault(packet_at, Cause::packet_past_line, {y, x + n});
      if (!data.has(count > 0 ? 1 : n)) return data.fault(Cause::packet_past_chunk, {y});
      if (count > 0) {
        pixels.fill(row + x, n, data.u8());
      } else {
        pixels.copy(row + x, data.bytes(n), n);
      }
      x += n;
    }
  }
  return std::nullopt;
}

// The packets of one line of a delta, each a column skip and a count of
// pixels, or of pixel pairs when `pairs` (SS2): positive, that many literal;
// negative, one repeated.
std::optional<ReadFault> read_line_packets(ChunkData& data, Pixels& pixels, std::size_t y,
                                           std::size_t packets, bool pairs) {
  std::uint8_t* row = pixels.row(y);
  const std::size_t unit = pairs ? 2 : 1;
  std::size_t x = 0;
  for (std::size_t p = 0; p < packets; ++p) {
    const std::size_t packet_at = data.at();
    if (!data.has(2)) return data.fault(Cause::packet_past_chunk, {y});
    x += data.u8();
    const int count = data.s8();
    const std::size_t n = unit * static_cast<std::size_t>(count < 0 ? -count : count);
    if (x > pixels.width || n > pixels.width - x) {
      return data.fault(packet_at, Cause::packet_past_line, {y, x + n});
    }
    if (!data.has(count < 0 ? unit : n)) return data.fault(Cause::packet_past_chunk, {y});
    if (count < 0) {
      const std::uint8_t* value = data.bytes(unit);
      for (std::size_t i = 0; i < n; i += unit) {
        for (std::size_t k = 0; k < unit; ++k) pixels.put(row + x + i + k, value[k]);
      }
    } else {
      pixels.copy(row + x, data.bytes(n), n);
    }
    x += n;
  }
  return std::nullopt;
}

// Line-compressed delta: from a first line, byte packets of a column skip
// and a count (positive: literal, negative: run).
std::optional<ReadFault> read_lc(ChunkData& data, Pixels& pixels) {
  if (!data.has(4)) return data.fault(Cause::line_past_chunk, {0});
  const std::size_t head_at = data.at();
  const std::size_t first = data.u16();
  const std::size_t lines = data.u16();
  if (first + lines > pixels.height) {
    return data.fault(head_at, Cause::lines_past_picture, {lines, first, pixels.height});
  }
  for (std::size_t y = first; y < first + lines; ++y) {
    if (!data.has(1)) return data.fault(Cause::line_past_chunk, {y});
    if (auto f = read_line_packets(data, pixels, y, data.u8(), false)) return f;
  }
  return std::nullopt;
}

// Word-oriented delta: the coded lines, each led by words that skip lines
// (0xC000 and up, negated) or set the line's last pixel (0x8000 and up,
// for odd widths) before its packet count; packets of a column skip and a
// count of pixel pairs (positive: literal, negative: one pair repeated).
std::optional<ReadFault> read_ss2(ChunkData& data, Pixels& pixels) {
  if (!data.has(2)) return data.fault(Cause::line_past_chunk, {0});
  const std::size_t lines = data.u16();
  std::size_t y = 0;
  for (std::size_t l = 0; l < lines; ++l) {
    std::size_t packets = 0;
    for (;;) {
      const std::size_t word_at = data.at();
      if (!data.has(2)) return data.fault(Cause::line_past_chunk, {y});
      const std::uint16_t word = data.u16();
      const std::uint16_t kind = word & 0xC000;
      if (kind == 0xC000) {
        y += 0x10000u - word;
        continue;
      }
      if (y >= pixels.height) {
        return data.fault(word_at, Cause::line_past_picture, {y, pixels.height});
      }
      if (kind == 0x8000) {
        pixels.put(pixels.row(y) + pixels.width - 1, static_cast<std::uint8_t>(word));
        continue;
      }
      if (kind == 0x4000) return data.fault(word_at, Cause::ss2_bad_word, {word});
      packets = word;
      break;
    }
    if (auto f = read_line_packets(data, pixels, y, packets, true)) return f;
    ++y;
  }
  return std::nullopt;
}

std::optional<ReadFault> read_chunk(ChunkData& data, std::uint16_t type, FrameImage& picture,
                                    Pixels& pixels, bool& palette_changed, std::uint64_t* cleared) {
  switch (type) {
    case kColour256:
    case kColour64:
      return read_palette(data, picture.palette(), type == kColour64, palette_changed);
    case kBlack: {
      if (cleared != nullptr) {
        *cleared += pixels.width * pixels.height;
        if (*cleared > kMaxCleared) return data.fault(Cause::black_too_often, {kMaxCleared});
      }
      pixels.fill(pixels.data, pixels.width * pixels.height, 0);
      return std::nullopt;
    }
    case kBrun:
      return read_brun(data, pixels);
    case kLc:
      return read_lc(data, pixels);
    case kSs2:
      return read_ss2(data, pixels);
    case kCopy: {
      const std::size_t n = pixels.width * pixels.height;
      if (!data.has(n)) return data.fault(Cause::copy_short, {data.left(), n});
      pixels.copy(pixels.data, data.bytes(n), n);
      return std::nullopt;
    }
    default:  // the postage stamp and what this reader does not know
      return std::nullopt;
  }
}

// Whether the frame's chunks (from `at` to `end`, as far as their headers
// hold) may write a pixel more than once.
bool rewrites_pixels(std::span<const std::uint8_t> file, std::size_t at, std::size_t end,
                     std::size_t chunks, int width) {
  std::size_t writers = 0;
  for (std::size_t c = 0; c < chunks && end - at >= kChunkHeaderSize; ++c) {
    const std::uint32_t size = load_u32(file.data() + at);
    const std::uint16_t type = load_u16(file.data() + at + 4);
    const bool writes =
        type == kSs2 || type == kLc || type == kBlack || type == kBrun || type == kCopy;
    writers += writes ? 1 : 0;
    if (writers > 1 || (type == kSs2 && width % 2 != 0)) return true;
    if (size < kChunkHeaderSize || size > end - at) break;
    at += size;
  }
  return false;
}

}  // namespace

std::optional<ReadFault> read_family_header(std::span<const std::uint8_t> file,
                                            AnimationHeader& header) {
  const std::uint8_t* h = file.data();
  const bool fli = load_u16(h + FileHeaderAt::magic) == kFliMagic;
  header.member = fli ? Member::fli : Member::flc;
  header.frame_count = load_u16(h + FileHeaderAt::frame_count);
  header.width = load_u16(h + FileHeaderAt::width);
  header.height = load_u16(h + FileHeaderAt::height);
  header.depth_field = load_u16(h + FileHeaderAt::depth);
  header.depth = header.depth_field == 0 ? 8 : header.depth_field;
  header.speed = fli ? Speed(load_u16(h + kSpeedAt), 70) : Speed(load_u32(h + kSpeedAt), 1000);
  header.own = FileHeader{};
  if (header.depth != 8) {
    return fault_at(FileHeaderAt::depth, fli ? Cause::fli_depth : Cause::flc_depth,
                    {header.depth_field});
  }
  const auto w = static_cast<std::uint64_t>(header.width);
  const auto h64 = static_cast<std::uint64_t>(header.height);
  if (w == 0 || h64 == 0) return fault_at(FileHeaderAt::width, Cause::zero_geometry, {w, h64});
  if (w > kMaxSide || h64 > kMaxSide || w * h64 * 3 > kMaxPictureBytes) {
    return fault_at(FileHeaderAt::width, Cause::too_large, {w, h64});
  }
  return std::nullopt;
}

FrameStart family_frame_start(std::span<const std::uint8_t> file, std::size_t index,
                              const AnimationHeader& header, std::size_t at) {
  FrameStart start;
  start.offset = at;
  if (index == header.frame_count) {
    // The ring frame, when a frame follows the counted ones.
    const bool follows = file.size() - at >= kFrameHeaderSize &&
                         load_u16(file.data() + at + FrameHeaderAt::magic) == kFrameMagic;
    start.present = follows;
    return start;
  }
  while (index == 0 && file.size() - start.offset >= kFrameHeaderSize &&
         load_u16(file.data() + start.offset + FrameHeaderAt::magic) == kPrefixMagic) {
    const std::uint32_t size = load_u32(file.data() + start.offset);
    if (size < kFrameHeaderSize) {
      start.fault = fault_at(start.offset, Cause::frame_size_short, {size});
      return start;
    }
    if (size > file.size() - start.offset) {
      start.fault = fault_at(start.offset, Cause::prefix_past_file, {size});
      return start;
    }
    start.offset += size;
  }
  return start;
}

std::optional<ReadFault> decode_family_frame(std::span<const std::uint8_t> file,
                                             const AnimationHeader& header, std::size_t index,
                                             std::size_t offset, FrameImage& picture,
                                             FrameInfo& info, std::uint64_t* cleared) {
  if (file.size() - offset < kFrameHeaderSize) {
    return fault_at(offset, Cause::frame_header_short, {}, index);
  }
  const std::uint8_t* h = file.data() + offset;
  const std::uint32_t size = load_u32(h + FrameHeaderAt::size);
  if (const std::uint16_t magic = load_u16(h + FrameHeaderAt::magic); magic != kFrameMagic) {
    return fault_at(offset + FrameHeaderAt::magic, Cause::bad_frame_magic, {magic}, index);
  }
  if (size < kFrameHeaderSize) return fault_at(offset, Cause::frame_size_short, {size}, index);
  if (size > file.size() - offset) return fault_at(offset, Cause::frame_past_file, {size}, index);
  const std::uint16_t chunks = load_u16(h + FrameHeaderAt::chunk_count);
  const std::size_t end = offset + size;

  Pixels pixels{picture.indices().data(), static_cast<std::size_t>(header.width),
                static_cast<std::size_t>(header.height)};
  // A pixel written twice in a frame (by two chunks, or by an SS2 line's
  // last-pixel word and a packet) would be counted twice: such frames count
  // what changed against a copy of the picture before them.
  std::vector<std::uint8_t> before;
  if (rewrites_pixels(file, offset + kFrameHeaderSize, end, chunks, header.width)) {
    before.assign(picture.indices().begin(), picture.indices().end());
  }
  bool palette_changed = false;
  std::size_t at = offset + kFrameHeaderSize;
  for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
    if (end - at < kChunkHeaderSize) {
      return fault_at(at, Cause::chunk_header_past_frame, {}, index, chunk);
    }
    const std::uint32_t chunk_size = load_u32(file.data() + at);
    const std::uint16_t type = load_u16(file.data() + at + 4);
    if (chunk_size < kChunkHeaderSize) {
      return fault_at(at, Cause::chunk_size_short, {chunk_size}, index, chunk);
    }
    if (chunk_size > end - at) {
      return fault_at(at, Cause::chunk_past_frame, {chunk_size}, index, chunk);
    }
    ChunkData data(file, at + kChunkHeaderSize, at + chunk_size, index, chunk);
    if (auto f = read_chunk(data, type, picture, pixels, palette_changed, cleared)) return f;
    at += chunk_size;
  }
  if (!before.empty()) {
    pixels.changed = 0;
    const auto now = picture.indices();
    for (std::size_t i = 0; i < before.size(); ++i) pixels.changed += before[i] != now[i];
  }
  info = FrameInfo{index, offset, size, chunks, pixels.changed, 0};
  return std::nullopt;
}

}  // namespace zoetra::anim
