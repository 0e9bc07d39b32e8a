// The FLIC family's members: FLI and FLC of 8 bits, FLC of 15.
//
//   file header  size (u32), magic 0xAF11 (FLI) or 0xAF12 (FLC), frames
//                (u16, the ring frame not counted), width, height, depth
//                (0 or 8; an FLC also 15), flags, speed (FLI: u16 in
//                1/70 s; FLC: u32 in ms), the rest not needed for the
//                pictures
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
//   15 bits      pixels are RGB555 words: SS2 and DTA_LC (27) count single
//                pixels, DTA_BRUN (25) runs pixels, COPY and DTA_COPY (26)
//                hold them raw; palette chunks mean nothing and are skipped;
//                LC and BRUN, whose packets are bytes, are refused.
//
// Every field is read from within its chunk, and every packet is kept within
// its line and the picture; a fault names the byte where it lies.
#include "anim/family.h"

#include <algorithm>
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

// A pixel as the file stores it: an 8-bit index, or a 15-bit FLC's word,
// whose bit 15 means nothing and is cleared.
template <typename Pixel>
Pixel pixel_at(const std::uint8_t* at) {
  if constexpr (sizeof(Pixel) == 1) {
    return *at;
  } else {
    return static_cast<Pixel>(load_u16(at) & 0x7FFFu);
  }
}

// Writes into the picture, counting the pixels whose value changes.
template <typename Pixel>
struct Pixels {
  Pixel* data;
  std::size_t width;
  std::size_t height;
  std::size_t changed = 0;

  Pixel* row(std::size_t y) { return data + y * width; }
  void put(Pixel* to, Pixel value) {
    changed += *to != value;
    *to = value;
  }
  void fill(Pixel* to, std::size_t n, Pixel value) {
    changed += n - static_cast<std::size_t>(std::count(to, to + n, value));
    std::fill_n(to, n, value);
  }
  // `n` pixels as stored from `from`.
  void copy(Pixel* to, const std::uint8_t* from, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) put(to + i, pixel_at<Pixel>(from + i * sizeof(Pixel)));
  }
};

constexpr std::uint8_t widen6(std::uint8_t v) {
  return static_cast<std::uint8_t>((v << 2) | (v >> 4));
}

ReadStatus read_palette(ChunkData& data, Palette& palette, bool six_bit) {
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
      palette[next + i] =
          six_bit ? Rgb{widen6(c[0]), widen6(c[1]), widen6(c[2])} : Rgb{c[0], c[1], c[2]};
    }
    next += count;
  }
  return {};
}

// Run-length key frame (BRUN, and DTA_BRUN of 15-bit pixels): every line in
// runs (positive counts, one pixel) and literals (negative), the line's
// leading packet count ignored as the width decides.
template <typename Pixel>
ReadStatus read_brun(ChunkData& data, Pixels<Pixel>& pixels) {
  constexpr std::size_t size = sizeof(Pixel);
  for (std::size_t y = 0; y < pixels.height; ++y) {
    if (!data.has(1)) return data.fault(Cause::line_past_chunk, {y});
    data.u8();
    Pixel* row = pixels.row(y);
    std::size_t x = 0;
    while (x < pixels.width) {
      const std::size_t packet_at = data.at();
      if (!data.has(1)) return data.fault(Cause::packet_past_chunk, {y});
      const int count = data.s8();
      const std::size_t n = static_cast<std::size_t>(count < 0 ? -count : count);
      if (n > pixels.width - x) return data.fault(packet_at, Cause::packet_past_line, {y, x + n});
      if (!data.has(count > 0 ? size : n * size)) return data.fault(Cause::packet_past_chunk, {y});
      if (count > 0) {
        pixels.fill(row + x, n, pixel_at<Pixel>(data.bytes(size)));
      } else {
        pixels.copy(row + x, data.bytes(n * size), n);
      }
      x += n;
    }
  }
  return {};
}

// The packets of one line of a delta, each a column skip and a count of
// units of `unit` pixels (8-bit SS2: pixel pairs): positive, that many
// literal; negative, one unit repeated.
template <typename Pixel>
ReadStatus read_line_packets(ChunkData& data, Pixels<Pixel>& pixels, std::size_t y,
                             std::size_t packets, std::size_t unit) {
  constexpr std::size_t size = sizeof(Pixel);
  Pixel* row = pixels.row(y);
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
    if (!data.has((count < 0 ? unit : n) * size)) return data.fault(Cause::packet_past_chunk, {y});
    if (count < 0) {
      const std::uint8_t* value = data.bytes(unit * size);
      for (std::size_t i = 0; i < n; i += unit) {
        for (std::size_t k = 0; k < unit; ++k) {
          pixels.put(row + x + i + k, pixel_at<Pixel>(value + k * size));
        }
      }
    } else {
      pixels.copy(row + x, data.bytes(n * size), n);
    }
    x += n;
  }
  return {};
}

// Line-compressed delta: from a first line, byte packets of a column skip
// and a count (positive: literal, negative: run).
ReadStatus read_lc(ChunkData& data, Pixels<std::uint8_t>& pixels) {
  if (!data.has(4)) return data.fault(Cause::line_past_chunk, {0});
  const std::size_t head_at = data.at();
  const std::size_t first = data.u16();
  const std::size_t lines = data.u16();
  if (first + lines > pixels.height) {
    return data.fault(head_at, Cause::lines_past_picture, {lines, first, pixels.height});
  }
  for (std::size_t y = first; y < first + lines; ++y) {
    if (!data.has(1)) return data.fault(Cause::line_past_chunk, {y});
    if (auto read = read_line_packets(data, pixels, y, data.u8(), 1); !read) return read;
  }
  return {};
}

// Word-oriented delta: the coded lines, each led by words that skip lines
// (0xC000 and up, negated) or, in 8-bit files, set the line's last pixel
// (0x8000 and up, for odd widths) before its packet count; packets of a
// column skip and a count of pixel pairs in 8-bit files, of pixels in 15-bit
// ones (positive: literal, negative: one repeated).
template <typename Pixel>
ReadStatus read_ss2(ChunkData& data, Pixels<Pixel>& pixels) {
  constexpr bool indexed = sizeof(Pixel) == 1;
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
      if (kind == 0x8000 && indexed) {
        pixels.put(pixels.row(y) + pixels.width - 1, static_cast<Pixel>(word & 0xFF));
        continue;
      }
      if (kind != 0) return data.fault(word_at, Cause::ss2_bad_word, {word});
      packets = word;
      break;
    }
    if (auto read = read_line_packets(data, pixels, y, packets, indexed ? 2 : 1); !read) {
      return read;
    }
    ++y;
  }
  return {};
}

template <typename Pixel>
ReadStatus read_black(ChunkData& data, Pixels<Pixel>& pixels, std::uint64_t* cleared) {
  if (cleared != nullptr) {
    *cleared += pixels.width * pixels.height;
    if (*cleared > kMaxCleared) return data.fault(Cause::black_too_often, {kMaxCleared});
  }
  pixels.fill(pixels.data, pixels.width * pixels.height, 0);
  return {};
}

template <typename Pixel>
ReadStatus read_copy(ChunkData& data, Pixels<Pixel>& pixels) {
  const std::size_t n = pixels.width * pixels.height;
  if (!data.has(n * sizeof(Pixel))) {
    return data.fault(Cause::copy_short, {data.left(), n * sizeof(Pixel)});
  }
  pixels.copy(pixels.data, data.bytes(n * sizeof(Pixel)), n);
  return {};
}

// The chunk kinds that write pixels, in either depth.
bool writes_pixels(std::uint16_t type, bool words) {
  switch (type) {
    case kChunkSs2:
    case kChunkBlack:
    case kChunkCopy:
      return true;
    case kChunkLc:
    case kChunkBrun:
      return !words;
    case kChunkDtaBrun:
    case kChunkDtaCopy:
    case kChunkDtaLc:
      return words;
    default:
      return false;
  }
}

ReadStatus read_indexed_chunk(ChunkData& data, std::uint16_t type, FrameImage& picture,
                              Pixels<std::uint8_t>& pixels, std::uint64_t* cleared) {
  switch (type) {
    case kChunkColour256:
    case kChunkColour64:
      return read_palette(data, picture.palette(), type == kChunkColour64);
    case kChunkBlack:
      return read_black(data, pixels, cleared);
    case kChunkBrun:
      return read_brun(data, pixels);
    case kChunkLc:
      return read_lc(data, pixels);
    case kChunkSs2:
      return read_ss2(data, pixels);
    case kChunkCopy:
      return read_copy(data, pixels);
    default:  // the postage stamp and what this reader does not know
      return {};
  }
}

ReadStatus read_word_chunk(ChunkData& data, std::uint16_t type, Pixels<HiColor>& pixels,
                           std::uint64_t* cleared) {
  switch (type) {
    case kChunkBlack:
      return read_black(data, pixels, cleared);
    case kChunkDtaBrun:
      return read_brun(data, pixels);
    case kChunkSs2:
    case kChunkDtaLc:
      return read_ss2(data, pixels);
    case kChunkCopy:
    case kChunkDtaCopy:
      return read_copy(data, pixels);
    case kChunkLc:
    case kChunkBrun:
      return data.fault(data.at() - 2, Cause::byte_chunk_in_15_bit, {type});  // at the type
    default:  // palettes, which 15-bit pixels do not use, the postage stamp and the unknown
      return {};
  }
}

// Whether the frame's chunks (from `at` to `end`, as far as their headers
// hold) may write a pixel more than once.
bool rewrites_pixels(std::span<const std::uint8_t> file, std::size_t at, std::size_t end,
                     std::size_t chunks, const AnimationHeader& header) {
  const bool words = header.depth == 15;
  std::size_t writers = 0;
  for (std::size_t c = 0; c < chunks && end - at >= kChunkHeaderSize; ++c) {
    const std::uint32_t size = load_u32(file.data() + at);
    const std::uint16_t type = load_u16(file.data() + at + 4);
    writers += writes_pixels(type, words) ? 1u : 0u;
    if (writers > 1 || (type == kChunkSs2 && !words && header.width % 2 != 0)) return true;
    if (size < kChunkHeaderSize || size > end - at) break;
    at += size;
  }
  return false;
}

// Whether `chunks` whole chunks from `at` end exactly at `end`.
bool chunks_fill(std::span<const std::uint8_t> file, std::size_t at, std::size_t end,
                 std::size_t chunks) {
  for (std::size_t c = 0; c < chunks; ++c) {
    if (end - at < kChunkHeaderSize) return false;
    const std::uint32_t size = load_u32(file.data() + at);
    if (size < kChunkHeaderSize || size > end - at) return false;
    at += size;
  }
  return at == end;
}

// Decodes the chunks of the frame from `at` to `end` onto `pixels`.
template <typename Pixel>
ReadStatus read_chunks(std::span<const std::uint8_t> file, std::size_t index, std::size_t at,
                       std::size_t end, std::uint16_t chunks, FrameImage& picture,
                       Pixels<Pixel>& pixels, ChunkKinds& kinds, std::uint64_t* cleared) {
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
    kinds.add(type);
    ChunkData data(file, at + kChunkHeaderSize, at + chunk_size, index, chunk);
    ReadStatus read;
    if constexpr (sizeof(Pixel) == 1) {
      read = read_indexed_chunk(data, type, picture, pixels, cleared);
    } else {
      read = read_word_chunk(data, type, pixels, cleared);
    }
    if (!read) return read;
    at += chunk_size;
  }
  return {};
}

// Decodes a frame's chunks onto the picture's pixels, and counts what
// changed.
template <typename Pixel>
ReadStatus decode_pixels(std::span<const std::uint8_t> file, const AnimationHeader& header,
                         std::span<Pixel> stored, FrameImage& picture, FrameInfo& info,
                         std::size_t end, std::uint64_t* cleared) {
  const std::size_t first_chunk = info.offset + kFrameHeaderSize;
  Pixels<Pixel> pixels{stored.data(), static_cast<std::size_t>(header.width),
                       static_cast<std::size_t>(header.height)};
  // A pixel written twice in a frame (by two chunks, or by an SS2 line's
  // last-pixel word and a packet) would be counted twice: such frames count
  // what changed against a copy of the picture before them.
  std::vector<Pixel> before;
  if (rewrites_pixels(file, first_chunk, end, info.chunk_count, header)) {
    before.assign(stored.begin(), stored.end());
  }
  if (auto read = read_chunks(file, info.index, first_chunk, end, info.chunk_count, picture, pixels,
                              info.chunk_kinds, cleared);
      !read) {
    return read;
  }
  if (!before.empty()) {
    pixels.changed = 0;
    for (std::size_t i = 0; i < before.size(); ++i) pixels.changed += before[i] != stored[i];
  }
  info.pixels_changed = pixels.changed;
  return {};
}

}  // namespace

std::string_view family_chunk_name(std::uint16_t type) {
  switch (type) {
    case kChunkColour256:
      return "COLOR_256";
    case kChunkSs2:
      return "SS2";
    case kChunkColour64:
      return "COLOR_64";
    case kChunkLc:
      return "LC";
    case kChunkBlack:
      return "BLACK";
    case kChunkBrun:
      return "BRUN";
    case kChunkCopy:
      return "COPY";
    case kChunkPostageStamp:
      return "PSTAMP";
    case kChunkDtaBrun:
      return "DTA_BRUN";
    case kChunkDtaCopy:
      return "DTA_COPY";
    case kChunkDtaLc:
      return "DTA_LC";
    default:
      return {};
  }
}

Result<AnimationHeader, ReadFault> read_family_header(std::span<const std::uint8_t> file) {
  const std::uint8_t* h = file.data();
  AnimationHeader header;
  const bool fli = load_u16(h + FileHeaderAt::magic) == kFliMagic;
  header.member = fli ? Member::fli : Member::flc;
  header.frame_count = load_u16(h + FileHeaderAt::frame_count);
  header.width = load_u16(h + FileHeaderAt::width);
  header.height = load_u16(h + FileHeaderAt::height);
  header.depth_field = load_u16(h + FileHeaderAt::depth);
  header.depth = header.depth_field == 0 ? 8 : header.depth_field;
  header.speed = fli ? Speed(load_u16(h + FileHeaderAt::speed), 70)
                     : Speed(load_u32(h + FileHeaderAt::speed), 1000);
  header.own = FileHeader{};
  if (header.depth != 8 && (fli || header.depth != 15)) {
    return fault_at(FileHeaderAt::depth, fli ? Cause::fli_depth : Cause::flc_depth,
                    {header.depth_field});
  }
  const auto w = static_cast<std::uint64_t>(header.width);
  const auto h64 = static_cast<std::uint64_t>(header.height);
  if (w == 0 || h64 == 0) return fault_at(FileHeaderAt::width, Cause::zero_geometry, {w, h64});
  if (w > kMaxSide || h64 > kMaxSide || w * h64 * 3 > kMaxPictureBytes) {
    return fault_at(FileHeaderAt::width, Cause::too_large, {w, h64});
  }
  return header;
}

Result<FrameStart, ReadFault> family_frame_start(std::span<const std::uint8_t> file,
                                                 std::size_t index, const AnimationHeader& header,
                                                 std::size_t at) {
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
    if (size < kFrameHeaderSize) return fault_at(start.offset, Cause::frame_size_short, {size});
    if (size > file.size() - start.offset) {
      return fault_at(start.offset, Cause::prefix_past_file, {size});
    }
    start.offset += size;
  }
  return start;
}

Result<FrameInfo, ReadFault> decode_family_frame(std::span<const std::uint8_t> file,
                                                 const AnimationHeader& header, std::size_t index,
                                                 std::size_t offset, FrameImage& picture,
                                                 std::uint64_t* cleared) {
  if (file.size() - offset < kFrameHeaderSize) {
    return fault_at(offset, Cause::frame_header_short, {}, index);
  }
  const std::uint8_t* h = file.data() + offset;
  const std::uint32_t size = load_u32(h + FrameHeaderAt::size);
  if (const std::uint16_t magic = load_u16(h + FrameHeaderAt::magic); magic != kFrameMagic) {
    return fault_at(offset + FrameHeaderAt::magic, Cause::bad_frame_magic, {magic}, index);
  }
  if (size < kFrameHeaderSize) return fault_at(offset, Cause::frame_size_short, {size}, index);
  const std::uint16_t chunks = load_u16(h + FrameHeaderAt::chunk_count);
  FrameInfo info;
  info.index = index;
  info.offset = offset;
  info.length = size;
  info.chunk_count = chunks;
  if (size > file.size() - offset) {
    // Writers are known to count the pad byte that makes a frame's size
    // even in the last frame and then leave it out of the file: such a
    // frame, whose chunks are whole up to the file's end, is good.
    const std::size_t held = file.size() - offset;
    if (size - held != 1 || size % 2 != 0 ||
        !chunks_fill(file, offset + kFrameHeaderSize, file.size(), chunks)) {
      return fault_at(offset, Cause::frame_past_file, {size}, index);
    }
    info.length = held;
    info.lacks_pad_byte = true;
  }
  const std::size_t end = offset + info.length;
  const ReadStatus decoded =
      header.image_kind() == ImageKind::indexed
          ? decode_pixels(file, header, picture.indices(), picture, info, end, cleared)
          : decode_pixels(file, header, picture.words(), picture, info, end, cleared);
  if (!decoded) return decoded.error();
  return info;
}

}  // namespace zoetra::anim
