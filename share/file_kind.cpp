/*
 * Tells the kind of a file from the signature in its first bytes, and words the verdict on a file
 * that the animation reader refused. other_file_verdict() asks file_kind() for the kind,
 * kind_name() for its name, and then picks the advice that suits it. The tests in file_kind() run
 * from the particular to the general, and their order matters where kinds share a container.
 */
#include "share/file_kind.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

namespace zoetra::share {

namespace {

bool at(std::span<const std::uint8_t> head, std::size_t offset, std::string_view bytes) {
  // A head too short for the signature simply does not match, so callers can ask for any offset
  // without testing the length first.
  if (head.size() < offset + bytes.size()) return false;
  // The cast matters where char is signed: the byte 0x89 of the PNG signature would otherwise be a
  // negative number and never equal the unsigned byte read.
  return std::equal(bytes.begin(), bytes.end(), head.begin() + static_cast<std::ptrdiff_t>(offset),
                    [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

// An EBML document's type ("webm") stands in its first few dozen bytes.
bool names_webm(std::span<const std::uint8_t> head) {
  // Cut to what there is, since first() must not be asked for more bytes than the span has. The
  // type is searched for rather than read at a fixed place, because the elements before it vary in
  // length.
  const std::span<const std::uint8_t> start = head.first(std::min<std::size_t>(head.size(), 64));
  constexpr std::string_view kType = "webm";
  return std::search(start.begin(), start.end(), kType.begin(), kType.end(),
                     [](std::uint8_t b, char c) { return b == static_cast<std::uint8_t>(c); }) !=
         start.end();
}

// ISO media: a box "ftyp" first, whose major brand says what follows.
bool brand_among(std::span<const std::uint8_t> head,
                 std::initializer_list<std::string_view> brands) {
  // The box's size fills bytes 0 to 3, its name 4 to 7 and the major brand 8 to 11. The compatible
  // brands that follow are not looked at.
  return at(head, 4, "ftyp") && std::any_of(brands.begin(), brands.end(),
                                            [&](std::string_view b) { return at(head, 8, b); });
}

}  // namespace

std::optional<FileKind> file_kind(std::span<const std::uint8_t> head) {
  if (at(head, 0, "\x89PNG\r\n\x1a\n")) return FileKind::png;
  if (at(head, 0, "\xff\xd8\xff")) return FileKind::jpeg;
  if (at(head, 0, "GIF87a") || at(head, 0, "GIF89a")) return FileKind::gif;
  // RIFF's own length stands in bytes 4 to 7, so the form that tells WebP from AVI is at 8.
  if (at(head, 0, "RIFF") && at(head, 8, "WEBP")) {
    // The extended header's flags (the byte after its chunk's size) have
    // the animation bit, 0x02, for a WebP of several frames.
    const bool moving = at(head, 12, "VP8X") && head.size() > 20 && (head[20] & 0x02) != 0;
    // A head that ends before byte 20 cannot show the flag and counts as a still WebP.
    return moving ? FileKind::webp_animation : FileKind::webp;
  }
  if (at(head, 0, "RIFF") && at(head, 8, "AVI ")) return FileKind::avi;
  // Phones' photos and MOV videos share MP4's boxes; older MOV files begin
  // with the movie's own.
  if (brand_among(head, {"heic", "heix", "hevc", "heim", "heis", "mif1", "msf1"})) {
    return FileKind::heif;
  }
  if (brand_among(head, {"avif", "avis"})) return FileKind::avif;
  // The brand is four characters long, so its two blanks belong to it. The other three are names
  // of boxes that stand first in files without "ftyp".
  if (brand_among(head, {"qt  "}) || at(head, 4, "moov") || at(head, 4, "mdat") ||
      at(head, 4, "wide")) {
    return FileKind::mov;
  }
  // Takes any brand not claimed above, so a new kind with a brand of its own has to be tested
  // before this line or it passes for MP4.
  if (at(head, 4, "ftyp")) return FileKind::mp4;
  // WebM is a kind of Matroska and has the same first four bytes; without "webm" near the start
  // the general name is given.
  if (at(head, 0, "\x1a\x45\xdf\xa3"))
    return names_webm(head) ? FileKind::webm : FileKind::matroska;
  return std::nullopt;
}

std::string_view kind_name(FileKind kind) {
  // There is no default, so a compiler that warns of unhandled enumerators points here when a kind
  // is added. The return at the end answers for a value outside the enumeration.
  switch (kind) {
    case FileKind::png:
      return "a PNG picture";
    case FileKind::jpeg:
      return "a JPEG picture";
    case FileKind::gif:
      return "a GIF";
    case FileKind::webp:
      return "a WebP picture";
    case FileKind::webp_animation:
      return "an animated WebP";
    case FileKind::heif:
      return "a HEIF picture";
    case FileKind::avif:
      return "an AVIF picture";
    case FileKind::mp4:
      return "an MP4 video";
    case FileKind::mov:
      return "a MOV video";
    case FileKind::webm:
      return "a WebM video";
    case FileKind::matroska:
      return "a Matroska video";
    case FileKind::avi:
      return "an AVI video";
  }
  return "a file";
}

std::optional<std::string> other_file_verdict(std::string_view name,
                                              std::span<const std::uint8_t> bytes,
                                              const anim::ReadFault& fault, bool targa) {
  // Any other fault means the reader got past the magic number and the length, so its own message
  // says more than a guess at the kind.
  if (fault.cause != anim::Cause::bad_file_magic && fault.cause != anim::Cause::header_short) {
    return std::nullopt;
  }
  const std::optional<FileKind> kind = file_kind(bytes);
  if (!kind && !targa) return std::nullopt;
  // A signature goes before `targa`: the flag decides the name only when no kind was found.
  const std::string what =
      std::string(name) + ": " + std::string(kind ? kind_name(*kind) : "a Targa picture");
  // Without a kind the file is a Targa picture here, and zoetra reads those and PNG as they are,
  // so no conversion is advised.
  if (!kind || *kind == FileKind::png) return what + ", not an animation: make one with zoetra";
  if (is_picture(*kind)) {
    return what + ", not an animation: make one with zoetra from PNG or Targa pictures";
  }
  const std::string read = what + ": zoetra-view reads FLI, FLC and zoetra's files";
  // What is left by now is GIF, WebP and the videos. Both kinds of WebP stop here, with the list
  // of formats read and no offer of an export.
  if (*kind != FileKind::gif && !is_video(*kind)) return read;
  // FFmpeg's libraries read them for export to the FLIC members.
  return read + "; zoetra-view export " + std::string(name) + " OUT.flc makes an FLC of it";
}

}  // namespace zoetra::share
