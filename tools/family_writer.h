// Files of the FLIC family built by hand for the tests and the fuzz seeds,
// from the family's public layout: one function per chunk type, a frame of
// chunks and the file around the frames. They are independent of the reader
// they test: the decoders of other programs, not ours, say what they show.
//
// Pictures are palette indices, or for 15-bit files RGB555 words, row-major;
// colours 8-bit RGB triples.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace zoetra::testing::flic {

using Bytes = std::vector<std::uint8_t>;
using Indices = std::vector<std::uint8_t>;
using Words = std::vector<std::uint16_t>;

struct Colour {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
};

inline void put16(Bytes& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>(v >> 8 & 0xFF));
}
inline void put32(Bytes& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// A chunk: size (header included) and type, then `data`.
inline Bytes chunk(std::uint16_t type, const Bytes& data) {
  Bytes out;
  put32(out, static_cast<std::uint32_t>(data.size() + 6));
  put16(out, type);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// One palette packet: `skip` entries passed over, then `colours`.
struct PalettePacket {
  std::uint8_t skip = 0;
  std::vector<Colour> colours;  // 1 to 256
};

// COLOR_256 (4): 8-bit components; COLOR_64 (11): 6-bit ones, the given
// colours' components divided by 4.
inline Bytes palette_chunk(std::uint16_t type, const std::vector<PalettePacket>& packets) {
  Bytes data;
  put16(data, static_cast<unsigned>(packets.size()));
  const int shift = type == 11 ? 2 : 0;
  for (const PalettePacket& p : packets) {
    data.push_back(p.skip);
    data.push_back(static_cast<std::uint8_t>(p.colours.size() & 0xFF));  // 256 as 0
    for (const Colour& c : p.colours) {
      data.push_back(static_cast<std::uint8_t>(c.red >> shift));
      data.push_back(static_cast<std::uint8_t>(c.green >> shift));
      data.push_back(static_cast<std::uint8_t>(c.blue >> shift));
    }
  }
  return chunk(type, data);
}
inline Bytes colour_256(const std::vector<PalettePacket>& packets) {
  return palette_chunk(4, packets);
}
inline Bytes colour_64(const std::vector<PalettePacket>& packets) {
  return palette_chunk(11, packets);
}

// BLACK (13): every pixel index 0.
inline Bytes black() {
  return chunk(13, {});
}

inline void put_pixel(Bytes& out, std::uint8_t index) {
  out.push_back(index);
}
inline void put_pixel(Bytes& out, std::uint16_t word) {
  put16(out, word);
}
template <typename Pixel>
void put_pixels(Bytes& out, const Pixel* from, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) put_pixel(out, from[i]);
}

// Where row y of a picture `width` pixels wide starts.
inline std::size_t row_start(int y, int width) {
  return static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
}

// COPY (16): the picture raw; of words also DTA_COPY (26).
template <typename Pixel>
Bytes copy(const std::vector<Pixel>& picture, std::uint16_t type = 16) {
  Bytes data;
  put_pixels(data, picture.data(), picture.size());
  return chunk(type, data);
}

// BRUN (15) of indices, DTA_BRUN (25) of words: each line a packet count
// byte, then runs (count > 0, one pixel) and literals (count < 0, -count
// pixels) across the whole width.
template <typename Pixel>
Bytes brun(int width, int height, const std::vector<Pixel>& picture) {
  Bytes data;
  for (int y = 0; y < height; ++y) {
    const Pixel* row = picture.data() + row_start(y, width);
    Bytes line;
    int packets = 0;
    for (int x = 0; x < width;) {
      int run = 1;
      while (x + run < width && run < 127 && row[x + run] == row[x]) ++run;
      if (run >= 2) {
        line.push_back(static_cast<std::uint8_t>(run));
        put_pixel(line, row[x]);
        x += run;
      } else {
        int n = 1;
        while (x + n < width && n < 127 && !(x + n + 1 < width && row[x + n] == row[x + n + 1])) {
          ++n;
        }
        line.push_back(static_cast<std::uint8_t>(-n));
        put_pixels(line, row + x, static_cast<std::size_t>(n));
        x += n;
      }
      ++packets;
    }
    data.push_back(static_cast<std::uint8_t>(std::min(packets, 255)));
    data.insert(data.end(), line.begin(), line.end());
  }
  return chunk(sizeof(Pixel) == 1 ? 15 : 25, data);
}

// The changed stretches of one line: [begin, end) columns.
inline std::vector<std::pair<int, int>> changed_stretches(const std::uint8_t* before,
                                                          const std::uint8_t* after, int width,
                                                          int longest) {
  std::vector<std::pair<int, int>> stretches;
  for (int x = 0; x < width;) {
    if (before[x] == after[x]) {
      ++x;
      continue;
    }
    const int begin = x;
    while (x < width && x - begin < longest && before[x] != after[x]) ++x;
    stretches.emplace_back(begin, x);
  }
  return stretches;
}

// LC (12): the first changed line and the count of lines to the last one;
// each line a packet count, then packets of a column skip and a count
// (positive: literal; negative: a run of one index). Lines without changes
// in between have no packets; skips longer than 255 take empty packets.
inline Bytes lc(int width, int height, const Indices& before, const Indices& after) {
  int first = -1;
  int last = -1;
  for (int y = 0; y < height; ++y) {
    const std::size_t at = row_start(y, width);
    if (!std::equal(before.data() + at, before.data() + at + width, after.data() + at)) {
      if (first < 0) first = y;
      last = y;
    }
  }
  Bytes data;
  if (first < 0) {
    put16(data, 0);
    put16(data, 0);
    return chunk(12, data);
  }
  put16(data, static_cast<unsigned>(first));
  put16(data, static_cast<unsigned>(last - first + 1));
  for (int y = first; y <= last; ++y) {
    const std::uint8_t* b = before.data() + row_start(y, width);
    const std::uint8_t* a = after.data() + row_start(y, width);
    Bytes packets;
    int count = 0;
    int x = 0;
    for (const auto& [begin, end] : changed_stretches(b, a, width, 127)) {
      int skip = begin - x;
      while (skip > 255) {
        packets.insert(packets.end(), {255, 0});
        skip -= 255;
        ++count;
      }
      const int n = end - begin;
      const std::uint8_t first_value = a[begin];
      const bool run =
          n >= 3 && std::all_of(a + begin, a + end, [=](auto v) { return v == first_value; });
      packets.push_back(static_cast<std::uint8_t>(skip));
      if (run) {
        packets.push_back(static_cast<std::uint8_t>(-n));
        packets.push_back(a[begin]);
      } else {
        packets.push_back(static_cast<std::uint8_t>(n));
        packets.insert(packets.end(), a + begin, a + end);
      }
      x = end;
      ++count;
    }
    data.push_back(static_cast<std::uint8_t>(count));
    data.insert(data.end(), packets.begin(), packets.end());
  }
  return chunk(12, data);
}

// SS2 (7): the count of coded lines; unchanged lines before a coded one as
// a line-skip word (negated, 0xC000 and up); for an odd width a changed
// last pixel as a 0x8000 word; then the packet count and packets of a
// column skip and a count of pixel pairs (positive: literal pairs;
// negative: one pair repeated).
inline Bytes ss2(int width, int height, const Indices& before, const Indices& after) {
  Bytes lines;
  int coded = 0;
  int skipped = 0;
  const int pairs_width = width - width % 2;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* b = before.data() + row_start(y, width);
    const std::uint8_t* a = after.data() + row_start(y, width);
    if (std::equal(b, b + width, a)) {
      ++skipped;
      continue;
    }
    if (skipped > 0) put16(lines, 0x10000u - static_cast<unsigned>(skipped));
    skipped = 0;
    if (width % 2 != 0 && b[width - 1] != a[width - 1]) put16(lines, 0x8000u | a[width - 1]);
    Bytes packets;
    int count = 0;
    int x = 0;
    for (auto [begin, end] : changed_stretches(b, a, pairs_width, 2 * 127)) {
      begin -= begin % 2;
      end += end % 2;
      if (begin < x) begin = x;
      if (end <= begin) continue;
      int skip = begin - x;
      while (skip > 254) {  // an empty packet moves on
        packets.insert(packets.end(), {254, 0});
        skip -= 254;
        ++count;
      }
      const int n = (end - begin) / 2;
      bool repeated = n >= 2;
      for (int i = 1; repeated && i < n; ++i) {
        repeated = a[begin + 2 * i] == a[begin] && a[begin + 2 * i + 1] == a[begin + 1];
      }
      packets.push_back(static_cast<std::uint8_t>(skip));
      if (repeated) {
        packets.push_back(static_cast<std::uint8_t>(-n));
        packets.insert(packets.end(), {a[begin], a[begin + 1]});
      } else {
        packets.push_back(static_cast<std::uint8_t>(n));
        packets.insert(packets.end(), a + begin, a + end);
      }
      x = end;
      ++count;
    }
    put16(lines, static_cast<unsigned>(count));
    lines.insert(lines.end(), packets.begin(), packets.end());
    ++coded;
  }
  Bytes data;
  put16(data, static_cast<unsigned>(coded));
  data.insert(data.end(), lines.begin(), lines.end());
  return chunk(7, data);
}

// SS2 (7) or DTA_LC (27) of 15-bit pixels: SS2's lines and line skips,
// packets of a column skip and a count of single pixels (positive: literal;
// negative: one pixel repeated).
inline Bytes ss2(int width, int height, const Words& before, const Words& after,
                 std::uint16_t type = 7) {
  Bytes lines;
  int coded = 0;
  int skipped = 0;
  for (int y = 0; y < height; ++y) {
    const std::uint16_t* b = before.data() + row_start(y, width);
    const std::uint16_t* a = after.data() + row_start(y, width);
    if (std::equal(b, b + width, a)) {
      ++skipped;
      continue;
    }
    if (skipped > 0) put16(lines, 0x10000u - static_cast<unsigned>(skipped));
    skipped = 0;
    Bytes packets;
    int count = 0;
    int x = 0;
    for (int begin = 0; begin < width;) {
      if (b[begin] == a[begin]) {
        ++begin;
        continue;
      }
      int end = begin;
      while (end < width && end - begin < 127 && b[end] != a[end]) ++end;
      int skip = begin - x;
      while (skip > 255) {  // an empty packet moves on
        packets.insert(packets.end(), {255, 0});
        skip -= 255;
        ++count;
      }
      const int n = end - begin;
      const bool repeated =
          n >= 2 && std::all_of(a + begin, a + end, [&](auto v) { return v == a[begin]; });
      packets.push_back(static_cast<std::uint8_t>(skip));
      if (repeated) {
        packets.push_back(static_cast<std::uint8_t>(-n));
        put16(packets, a[begin]);
      } else {
        packets.push_back(static_cast<std::uint8_t>(n));
        put_pixels(packets, a + begin, static_cast<std::size_t>(n));
      }
      x = begin = end;
      ++count;
    }
    put16(lines, static_cast<unsigned>(count));
    lines.insert(lines.end(), packets.begin(), packets.end());
    ++coded;
  }
  Bytes data;
  put16(data, static_cast<unsigned>(coded));
  data.insert(data.end(), lines.begin(), lines.end());
  return chunk(type, data);
}

// A postage stamp (18) or any other chunk a reader skips.
inline Bytes skipped_chunk(std::uint16_t type, std::size_t length) {
  return chunk(type, Bytes(length, 0x5A));
}

// A frame (0xF1FA), or a prefix (0xF100) ahead of the first frame.
inline Bytes frame(const std::vector<Bytes>& chunks, std::uint16_t magic = 0xF1FA) {
  Bytes body;
  for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
  Bytes out;
  put32(out, static_cast<std::uint32_t>(body.size() + 16));
  put16(out, magic);
  put16(out, static_cast<unsigned>(chunks.size()));
  out.resize(out.size() + 8, 0);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

enum class Member { fli, flc };

struct Header {
  Member member = Member::flc;
  int width = 0;
  int height = 0;
  std::uint16_t frames = 0;  // the ring frame not counted
  std::uint32_t speed = 0;   // FLI: 1/70 s; FLC: ms
  std::uint16_t depth = 8;
};

// The 128-byte header and the frames; the size field holds the file's length.
inline Bytes file(const Header& h, const std::vector<Bytes>& frames) {
  Bytes out;
  std::size_t length = 128;
  for (const Bytes& f : frames) length += f.size();
  put32(out, static_cast<std::uint32_t>(length));
  put16(out, h.member == Member::fli ? 0xAF11 : 0xAF12);
  put16(out, h.frames);
  put16(out, static_cast<unsigned>(h.width));
  put16(out, static_cast<unsigned>(h.height));
  put16(out, h.depth);
  put16(out, 3);  // flags: as files of the family carry
  if (h.member == Member::fli) {
    put16(out, h.speed);
  } else {
    put32(out, h.speed);
  }
  out.resize(128, 0);
  if (h.member == Member::flc) {  // where the first and second frame start
    std::size_t second = 128;
    std::size_t first = 128;
    bool prefix_done = false;
    for (const Bytes& f : frames) {
      const bool prefix = f[4] == 0x00 && f[5] == 0xF1;
      if (prefix && !prefix_done) {
        first += f.size();
        continue;
      }
      prefix_done = true;
      second = first + f.size();
      break;
    }
    for (std::size_t i = 0; i < 4; ++i) {
      out[80 + i] = static_cast<std::uint8_t>(first >> (8 * i));
      out[84 + i] = static_cast<std::uint8_t>(second >> (8 * i));
    }
  }
  for (const Bytes& f : frames) out.insert(out.end(), f.begin(), f.end());
  return out;
}

}  // namespace zoetra::testing::flic
