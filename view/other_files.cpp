/*
 * Replaces the reader's complaint about a magic number or a short header with a message that names
 * the picture or video found, and falls back on the reader's fault when the bytes are of no known
 * kind.
 */
#include "view/other_files.h"

#include "share/file_kind.h"
#include "targa/targa.h"
#include "view/animation_file.h"

namespace zoetra::view {

std::optional<std::string> other_file_verdict(std::string_view path,
                                              std::span<const std::uint8_t> bytes,
                                              const anim::ReadFault& fault) {
  if (fault.cause != anim::Cause::bad_file_magic && fault.cause != anim::Cause::header_short) {
    return std::nullopt;
  }
  const std::optional<share::FileKind> kind = share::file_kind(bytes);
  // Past this line an empty kind can only mean a Targa picture. The test of !kind below relies on
  // that, and it also guards the later uses of *kind.
  if (!kind && !targa::looks_like_targa(bytes)) return std::nullopt;
  const std::string what =
      std::string(path) + ": " + std::string(kind ? share::kind_name(*kind) : "a Targa picture");
  // The pictures the converter reads, those it does not, and animations
  // and videos of other formats.
  if (!kind || *kind == share::FileKind::png) {
    return what + ", not an animation: make one with zoetra";
  }
  if (share::is_picture(*kind)) {
    return what + ", not an animation: make one with zoetra from PNG or Targa pictures";
  }
  return what + ": zoetra-view reads FLI, FLC and zoetra's files";
}

Error header_error(std::string_view path, std::span<const std::uint8_t> bytes,
                   const anim::ReadFault& fault) {
  if (auto verdict = other_file_verdict(path, bytes, fault)) {
    return Error{std::move(*verdict), Cause::cannot_read, std::string(path)};
  }
  return fault_error(path, fault);
}

}  // namespace zoetra::view
