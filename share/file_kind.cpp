#include "share/file_kind.h"

#include <algorithm>
#include <array>

#include "share/report.h"
#include "targa/header.h"

namespace zoetra::share {

namespace {

using Bytes = std::span<const std::uint8_t>;

bool holds_at(Bytes bytes, std::size_t at, std::string_view text) {
  return bytes.size() >= at + text.size() &&
         std::equal(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

bool png(Bytes b) {
  return holds_at(b, 0, "\x89PNG\r\n\x1a\n");
}
bool gif(Bytes b) {
  return holds_at(b, 0, "GIF87a") || holds_at(b, 0, "GIF89a");
}
bool jpeg(Bytes b) {
  return holds_at(b, 0, "\xFF\xD8\xFF");
}
bool riff(Bytes b, std::string_view form) {
  return holds_at(b, 0, "RIFF") && holds_at(b, 8, form);
}
bool webp(Bytes b) {
  return riff(b, "WEBP");
}
bool avi(Bytes b) {
  return riff(b, "AVI ");
}

// ISO media files: a box "ftyp" first, whose major brand says what follows.
bool iso_brand(Bytes b, std::initializer_list<std::string_view> brands) {
  if (!holds_at(b, 4, "ftyp")) return false;
  return std::any_of(brands.begin(), brands.end(),
                     [&](std::string_view brand) { return holds_at(b, 8, brand); });
}
bool heif(Bytes b) {
  return iso_brand(b, {"heic", "heix", "hevc", "heim", "heis", "mif1", "msf1"});
}
bool avif(Bytes b) {
  return iso_brand(b, {"avif", "avis"});
}
// Older ones begin with the movie's own boxes.
bool mov(Bytes b) {
  return iso_brand(b, {"qt  "}) || holds_at(b, 4, "moov") || holds_at(b, 4, "mdat") ||
         holds_at(b, 4, "wide");
}
bool mp4(Bytes b) {
  return holds_at(b, 4, "ftyp");
}

// Matroska's EBML header names the document type near its start.
bool ebml(Bytes b) {
  return holds_at(b, 0, "\x1A\x45\xDF\xA3");
}
bool names_type(Bytes b, std::string_view type) {
  const Bytes head = b.first(std::min<std::size_t>(b.size(), 64));
  return std::search(head.begin(), head.end(), type.begin(), type.end(),
                     [](std::uint8_t x, char c) { return x == static_cast<std::uint8_t>(c); }) !=
         head.end();
}
bool webm(Bytes b) {
  return ebml(b) && names_type(b, "webm");
}
bool matroska(Bytes b) {
  return ebml(b);
}

// A Targa picture has no signature: its header must hold together (a kind
// and depth the format knows, a size, a colour map where it needs one, the
// bytes they call for), or its closing signature be there.
bool targa_picture(Bytes b) {
  constexpr std::string_view kSignature{"TRUEVISION-XFILE.\0", 18};
  if (b.size() >= targa::kHeaderBytes + kSignature.size() &&
      holds_at(b, b.size() - kSignature.size(), kSignature)) {
    return true;
  }
  if (b.size() < targa::kHeaderBytes) return false;
  const targa::Header h = targa::parse_header(b.first<targa::kHeaderBytes>());
  constexpr std::array<int, 5> kDepths = {8, 15, 16, 24, 32};
  if (h.colour_map_type > 1 || (h.descriptor & 0xC0) != 0 || h.width < 1 || h.height < 1 ||
      std::find(kDepths.begin(), kDepths.end(), h.depth) == kDepths.end() ||
      targa::format_of(h) == targa::Format::unsupported) {
    return false;
  }
  const bool mapped = targa::is_colour_mapped(targa::format_of(h));
  if (mapped && (h.colour_map_type != 1 || h.colour_map_length < 1)) return false;
  if (h.colour_map_type == 0 && h.colour_map_length != 0) return false;
  std::size_t map_bytes = 0;
  if (h.colour_map_type == 1) {
    constexpr std::array<int, 4> kEntryBits = {15, 16, 24, 32};
    if (std::find(kEntryBits.begin(), kEntryBits.end(), h.entry_bits) == kEntryBits.end()) {
      return false;
    }
    map_bytes = static_cast<std::size_t>(std::max<int>(0, h.colour_map_length)) *
                static_cast<std::size_t>((h.entry_bits + 7) / 8);
  }
  return b.size() > targa::kHeaderBytes + h.id_length + map_bytes;
}

struct Kind {
  bool (*matches)(Bytes);
  OtherFile file;
};

// The first row that matches names the file: the brands of ISO media
// before the plain kind, Matroska's WebM before Matroska.
constexpr std::array<Kind, 12> kKinds = {{
    {png, {"a PNG picture", WayOn::make}},
    {gif, {"a GIF picture", WayOn::not_read}},
    {jpeg, {"a JPEG picture", WayOn::make_from}},
    {webp, {"a WebP picture", WayOn::not_read}},
    {heif, {"a HEIF picture", WayOn::make_from}},
    {avif, {"an AVIF picture", WayOn::make_from}},
    {mov, {"a MOV video", WayOn::not_read}},
    {mp4, {"an MP4 video", WayOn::not_read}},
    {webm, {"a WebM video", WayOn::not_read}},
    {matroska, {"a Matroska (MKV) video", WayOn::not_read}},
    {avi, {"an AVI video", WayOn::not_read}},
    {targa_picture, {"a Targa picture", WayOn::make}},
}};

}  // namespace

std::optional<OtherFile> other_file(std::span<const std::uint8_t> bytes) {
  for (const Kind& kind : kKinds) {
    if (kind.matches(bytes)) return kind.file;
  }
  return std::nullopt;
}

std::string other_file_verdict(std::string_view name, const OtherFile& file) {
  std::string text = std::string(name) + ": " + std::string(file.what);
  switch (file.way) {
    case WayOn::make:
      return text + ", not an animation: make one with zoetra";
    case WayOn::make_from:
      return text + ", not an animation: make one with zoetra from PNG or Targa pictures";
    case WayOn::not_read:
      break;
  }
  return text + ": zoetra-view reads FLI, FLC and zoetra's files";
}

std::optional<OtherFile> refused_other_file(std::span<const std::uint8_t> bytes,
                                            const anim::ReadFault& fault) {
  if (fault.cause != anim::Cause::bad_file_magic && fault.cause != anim::Cause::header_short) {
    return std::nullopt;
  }
  return other_file(bytes);
}

std::string header_verdict(std::string_view name, std::span<const std::uint8_t> bytes,
                           const anim::ReadFault& fault) {
  if (const auto other = refused_other_file(bytes, fault)) return other_file_verdict(name, *other);
  return fault_verdict(name, fault);
}

}  // namespace zoetra::share
