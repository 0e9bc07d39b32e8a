#include "share/file_kind.h"

#include <algorithm>
#include <string_view>

namespace zoetra::share {

namespace {

bool at(std::span<const std::uint8_t> head, std::size_t offset, std::string_view bytes) {
  if (head.size() < offset + bytes.size()) return false;
  return std::equal(bytes.begin(), bytes.end(), head.begin() + static_cast<std::ptrdiff_t>(offset),
                    [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

// An EBML document's type ("webm") stands in its first few dozen bytes.
bool names_webm(std::span<const std::uint8_t> head) {
  const std::span<const std::uint8_t> start = head.first(std::min<std::size_t>(head.size(), 64));
  constexpr std::string_view kType = "webm";
  return std::search(start.begin(), start.end(), kType.begin(), kType.end(),
                     [](std::uint8_t b, char c) { return b == static_cast<std::uint8_t>(c); }) !=
         start.end();
}

}  // namespace

std::optional<FileKind> file_kind(std::span<const std::uint8_t> head) {
  if (at(head, 0, "\x89PNG\r\n\x1a\n")) return FileKind::png;
  if (at(head, 0, "\xff\xd8\xff")) return FileKind::jpeg;
  if (at(head, 0, "GIF87a") || at(head, 0, "GIF89a")) return FileKind::gif;
  if (at(head, 0, "RIFF") && at(head, 8, "WEBP")) return FileKind::webp;
  if (at(head, 0, "RIFF") && at(head, 8, "AVI ")) return FileKind::avi;
  if (at(head, 4, "ftyp")) return FileKind::mp4;
  if (at(head, 0, "\x1a\x45\xdf\xa3"))
    return names_webm(head) ? FileKind::webm : FileKind::matroska;
  return std::nullopt;
}

std::string_view kind_name(FileKind kind) {
  switch (kind) {
    case FileKind::png:
      return "a PNG picture";
    case FileKind::jpeg:
      return "a JPEG picture";
    case FileKind::gif:
      return "a GIF";
    case FileKind::webp:
      return "a WebP picture";
    case FileKind::mp4:
      return "an MP4 video";
    case FileKind::webm:
      return "a WebM video";
    case FileKind::matroska:
      return "a Matroska video";
    case FileKind::avi:
      return "an AVI video";
  }
  return "a file";
}

}  // namespace zoetra::share
