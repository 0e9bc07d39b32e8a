/*
 * Loads a palette from disk or from bytes in memory. read_palette_file reads a regular file into a
 * buffer and hands it to parse_palette_file, which chooses a parser by signature or by extension.
 * Each parser checks its own layout, gathers colours in a vector and passes them to finish, which
 * enforces the limits on their number and builds the result. Failures come back as a PaletteFault
 * that carries the path and, where one is known, the line or byte.
 */
#include "palette/palette_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <optional>
#include <vector>

#include "picture/png_palette.h"
#include "picture/png_reader.h"

namespace zoetra::palette {

namespace {

constexpr std::size_t kMostRead = std::size_t{16} << 20;
constexpr std::size_t kActBytes = 768;
constexpr std::size_t kActCountedBytes = 772;
constexpr std::uint16_t kActNoTransparent = 0xFFFF;

// The path is copied, so the fault may outlive the view it was made from.
PaletteFault fault(Cause cause, std::string_view path) {
  PaletteFault f;
  f.cause = cause;
  f.path = std::string(path);
  return f;
}
PaletteFault fault_at_line(Cause cause, std::string_view path, std::size_t line) {
  PaletteFault f = fault(cause, path);
  f.line = line;
  return f;
}
PaletteFault fault_at_byte(Cause cause, std::string_view path, std::size_t offset) {
  PaletteFault f = fault(cause, path);
  f.offset = offset;
  return f;
}

// The size is tested first because std::equal reads as many bytes as `text` has.
bool starts_with(std::span<const std::uint8_t> bytes, std::string_view text) {
  return bytes.size() >= text.size() &&
         std::equal(text.begin(), text.end(), bytes.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// Only the path's letters are folded, so `extension` must be given in lower case: "Game.GPL"
// matches ".gpl".
bool has_extension(std::string_view path, std::string_view extension) {
  if (path.size() < extension.size()) return false;
  const std::string_view end = path.substr(path.size() - extension.size());
  return std::equal(end.begin(), end.end(), extension.begin(), [](char a, char b) {
    // The cast matters: std::tolower is undefined for negative values, which a plain char above
    // 127 can have.
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
}

// The file's text as lines without their ends (LF or CR LF), a byte-order
// mark at the start left out.
std::vector<std::string_view> lines_of(std::span<const std::uint8_t> bytes) {
  // The lines are views into `bytes`, which must outlive them.
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Blanks at the end go as well, so "JASC-PAL " still equals the expected header.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
      line.remove_suffix(1);
    }
    // Empty lines are kept, so that index n is always line n + 1 in a fault. A final newline adds
    // no line: "a\n\nb\n" gives "a", "" and "b".
    lines.push_back(line);
  }
  return lines;
}

std::string_view trim_front(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return line;
}

// Splits off the first word of `line`.
std::string_view next_word(std::string_view& line) {
  // Blanks before the word are dropped and those after it stay in `line`. A line of nothing but
  // blanks gives an empty word, which number_of refuses.
  line = trim_front(line);
  std::size_t end = 0;
  while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
  const std::string_view word = line.substr(0, end);
  line.remove_prefix(end);
  return word;
}

// The whole word must be digits: "12a", "-5", "+5" and a number too large for unsigned all give
// nothing.
std::optional<unsigned> number_of(std::string_view word) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc{} || end != word.data() + word.size() || word.empty()) return std::nullopt;
  return value;
}

// Three numbers from 0 to 255 at the start of `line`, the rest left in it.
std::optional<Rgb> colour_of(std::string_view& line) {
  std::array<std::uint8_t, 3> components{};
  for (std::uint8_t& component : components) {
    // Each call takes one word off `line`, so "255 128 0 Orange" ends with " Orange" left for the
    // caller to judge.
    const std::optional<unsigned> value = number_of(next_word(line));
    if (!value || *value > 255) return std::nullopt;
    component = static_cast<std::uint8_t>(*value);
  }
  return Rgb{components[0], components[1], components[2]};
}

// A sign counts as a start so that "-1 0 0" is reported as a bad colour and not as an unknown kind
// of line.
bool is_colour_start(std::string_view line) {
  return !line.empty() && (std::isdigit(static_cast<unsigned char>(line.front())) != 0 ||
                           line.front() == '-' || line.front() == '+');
}

// "Name: ..." and the other fields of a GIMP palette's head.
bool is_field(std::string_view line) {
  return !line.empty() && std::isalpha(static_cast<unsigned char>(line.front())) != 0 &&
         line.find(':') != std::string_view::npos;
}

using Parsed = Result<PaletteFile, PaletteFault>;

// Every parser ends here on success. With the number checked first, the add calls below cannot
// meet a full palette.
Parsed finish(const std::vector<Rgb>& colours, std::string_view path) {
  if (colours.empty()) return fault(Cause::no_colours, path);
  if (colours.size() > kMostColours) {
    PaletteFault f = fault(Cause::too_many_colours, path);
    f.values[0] = colours.size();
    return f;
  }
  PaletteFile file;
  for (const Rgb colour : colours) file.palette.add(colour);
  return file;
}

// GIMP: "GIMP Palette", fields such as "Name: ...", then a colour a line
// ("255 128 0 Orange"); blank lines and lines of '#' anywhere.
Parsed parse_gpl(std::span<const std::uint8_t> bytes, std::string_view path) {
  const std::vector<std::string_view> lines = lines_of(bytes);
  if (lines.empty() || trim_front(lines[0]) != "GIMP Palette") {
    return fault_at_line(Cause::gpl_bad_header, path, 1);
  }
  std::vector<Rgb> colours;
  for (std::size_t n = 1; n < lines.size(); ++n) {
    std::string_view line = trim_front(lines[n]);
    if (line.empty() || line.front() == '#') continue;
    if (is_colour_start(line)) {
      // What colour_of leaves in `line` is the colour's name, which is ignored.
      const std::optional<Rgb> colour = colour_of(line);
      if (!colour) return fault_at_line(Cause::bad_colour, path, n + 1);
      colours.push_back(*colour);
    } else if (!colours.empty() || !is_field(line)) {
      // Fields belong to the head: once a colour has been read, even "Name: x" is refused.
      return fault_at_line(Cause::gpl_bad_line, path, n + 1);
    }
  }
  return finish(colours, path);
}

// JASC: "JASC-PAL", "0100", the colour count, then a colour a line.
Parsed parse_jasc(std::span<const std::uint8_t> bytes, std::string_view path) {
  const std::vector<std::string_view> lines = lines_of(bytes);
  const auto line = [&](std::size_t n) {
    return n < lines.size() ? trim_front(lines[n]) : std::string_view{};
  };
  if (line(0) != "JASC-PAL") return fault_at_line(Cause::jasc_bad_header, path, 1);
  if (line(1) != "0100") return fault_at_line(Cause::jasc_bad_version, path, 2);
  const std::optional<unsigned> count = number_of(line(2));
  if (!count || *count == 0) return fault_at_line(Cause::jasc_bad_count, path, 3);
  // A number above 256 gets its own cause, which can quote it; zero and words that are no number
  // were refused above.
  if (*count > kMostColours) {
    PaletteFault f = fault_at_line(Cause::too_many_colours, path, 3);
    f.values[0] = *count;
    return f;
  }
  std::vector<Rgb> colours;
  for (std::size_t n = 3; n < lines.size(); ++n) {
    std::string_view text = line(n);
    if (text.empty()) continue;
    const std::optional<Rgb> colour = colour_of(text);
    // Unlike a GIMP line, nothing may follow the third number.
    if (!colour || !trim_front(text).empty()) return fault_at_line(Cause::bad_colour, path, n + 1);
    colours.push_back(*colour);
  }
  if (colours.size() != *count) {
    PaletteFault f = fault_at_line(Cause::jasc_count_mismatch, path, 3);
    f.values = {*count, colours.size()};
    return f;
  }
  return finish(colours, path);
}

// Photoshop: 256 colours of three bytes, then (in 772 bytes) the count of
// colours in use and the transparent index, big-endian, 0xFFFF for none.
Parsed parse_act(std::span<const std::uint8_t> bytes, std::string_view path) {
  if (bytes.size() != kActBytes && bytes.size() != kActCountedBytes) {
    PaletteFault f = fault(Cause::act_bad_size, path);
    f.values[0] = bytes.size();
    return f;
  }
  std::size_t count = kMostColours;
  std::optional<std::uint8_t> transparent;
  if (bytes.size() == kActCountedBytes) {
    // The high byte comes first: 0x01 0x00 is 256 and 0x00 0x10 is 16.
    count = std::size_t{bytes[kActBytes]} << 8 | bytes[kActBytes + 1];
    const unsigned index = unsigned{bytes[kActBytes + 2]} << 8 | bytes[kActBytes + 3];
    if (count == 0 || count > kMostColours) {
      PaletteFault f = fault_at_byte(Cause::act_bad_count, path, kActBytes);
      f.values[0] = count;
      return f;
    }
    // An index of 256 or more is treated like the no-index mark. The index is not compared with
    // the count, so it may lie past the last colour: index 200 is kept beside a count of 16.
    if (index != kActNoTransparent && index < kMostColours) {
      transparent = static_cast<std::uint8_t>(index);
    }
  }
  std::vector<Rgb> colours;
  // At most 256 rounds, so the last byte read is 767, inside both accepted sizes.
  for (std::size_t i = 0; i < count; ++i) {
    colours.push_back({bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]});
  }
  Parsed parsed = finish(colours, path);
  if (parsed) parsed->transparent = transparent;
  return parsed;
}

Parsed parse_png(std::span<const std::uint8_t> bytes, std::string_view path) {
  const picture::PngPalette found = picture::read_png_palette(bytes);
  switch (found.status) {
    case picture::PngPalette::Status::ok:
      return finish(found.colours, path);
    case picture::PngPalette::Status::no_palette:
      return fault(Cause::no_colour_table, path);
    case picture::PngPalette::Status::damaged:
      break;
  }
  return fault(Cause::png_damaged, path);
}

// The global colour table, else that of the first picture: after the
// 13-byte head come extensions (0x21, a label, sub-blocks ending in an
// empty one) and pictures (0x2C and a 9-byte descriptor), each table of
// 2^(n + 1) colours marked in a flags byte.
Parsed parse_gif(std::span<const std::uint8_t> bytes, std::string_view path) {
  constexpr std::size_t kHead = 13;
  constexpr std::size_t kDescriptor = 10;
  constexpr std::uint8_t kTableFlag = 0x80;
  // `at` must not exceed the size of `bytes`, or the subtraction below would wrap; both callers
  // have checked this.
  const auto table = [&](std::size_t at, std::uint8_t flags) -> Parsed {
    // The low three bits give the size: 3 means 2 << 3 = 16 colours in 48 bytes, and 7 means 256.
    const std::size_t count = std::size_t{2} << (flags & 7);
    if (bytes.size() - at < 3 * count) return fault_at_byte(Cause::gif_cut_short, path, at);
    std::vector<Rgb> colours;
    for (std::size_t i = 0; i < count; ++i) {
      colours.push_back({bytes[at + 3 * i], bytes[at + 3 * i + 1], bytes[at + 3 * i + 2]});
    }
    return finish(colours, path);
  };
  if (bytes.size() < kHead) return fault_at_byte(Cause::gif_cut_short, path, bytes.size());
  if ((bytes[10] & kTableFlag) != 0) return table(kHead, bytes[10]);
  std::size_t at = kHead;
  while (at < bytes.size()) {
    if (bytes[at] == 0x21) {
      // Steps over 0x21 and the label, then over each sub-block by its length byte plus one. For
      // 0x21, a label, 4, four bytes and 0 at offset 13, `at` goes to 15, then 20, and the
      // increment below leaves it at 21.
      at += 2;
      while (at < bytes.size() && bytes[at] != 0) at += std::size_t{bytes[at]} + 1;
      // The bytes ran out before the empty sub-block, which is the cut-short fault after the loop.
      if (at >= bytes.size()) break;
      ++at;
    } else if (bytes[at] == 0x2C) {
      // The ten bytes include the 0x2C itself, so the flags are the last of them, at offset 9.
      if (bytes.size() - at < kDescriptor) break;
      const std::uint8_t flags = bytes[at + kDescriptor - 1];
      // The first picture decides: later ones are not searched for a table.
      if ((flags & kTableFlag) == 0) return fault(Cause::no_colour_table, path);
      return table(at + kDescriptor, flags);
    } else {
      return fault(Cause::no_colour_table, path);  // the trailer, or what no GIF holds
    }
  }
  return fault_at_byte(Cause::gif_cut_short, path, bytes.size());
}

}  // namespace

Result<PaletteFile, PaletteFault> parse_palette_file(std::span<const std::uint8_t> bytes,
                                                     std::string_view path) {
  // The mark is skipped here only to test the text signatures. The parsers get the full bytes, and
  // lines_of drops the mark itself.
  std::span<const std::uint8_t> text = bytes;
  if (starts_with(text, "\xEF\xBB\xBF")) text = text.subspan(3);
  // PNG and GIF signatures come before any extension, so a PNG named "game.pal" is read as a PNG.
  if (picture::is_png(bytes)) return parse_png(bytes, path);
  if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a")) return parse_gif(bytes, path);
  // The extension is enough to choose the parser, so a .gpl file with a wrong first line gets the
  // bad-header fault and not the unknown-kind one.
  if (starts_with(text, "GIMP Palette") || has_extension(path, ".gpl")) {
    return parse_gpl(bytes, path);
  }
  if (starts_with(text, "JASC-PAL") || has_extension(path, ".pal")) return parse_jasc(bytes, path);
  if (has_extension(path, ".act")) return parse_act(bytes, path);
  return fault(Cause::unknown_kind, path);
}

Result<PaletteFile, PaletteFault> read_palette_file(const std::string& path) {
  // O_NONBLOCK keeps open from waiting for a writer when the path is a FIFO, so the file-type test
  // below is reached.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    PaletteFault f = fault(Cause::unreadable, path);
    f.values[0] = static_cast<std::uint64_t>(errno);
    return f;
  }
  struct stat about {};
  // Asks about the open descriptor, not the path, so the file tested is the file read.
  if (::fstat(fd, &about) != 0 || !S_ISREG(about.st_mode)) {
    ::close(fd);
    return fault(Cause::not_a_file, path);
  }
  std::vector<std::uint8_t> bytes(std::min<std::size_t>(
      static_cast<std::size_t>(std::max<off_t>(about.st_size, 0)), kMostRead));
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    // A signal interrupted the read before any data came; it is tried again from the same place.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      PaletteFault f = fault(Cause::unreadable, path);
      // Stored before close, which can change errno.
      f.values[0] = static_cast<std::uint64_t>(errno);
      ::close(fd);
      return f;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // The file may have shrunk since fstat; without this the parsers would see zeros after its real
  // end.
  bytes.resize(got);
  return parse_palette_file(bytes, path);
}

}  // namespace zoetra::palette
