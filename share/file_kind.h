// What a file that is no animation is, by its first bytes: a picture or a
// video of the kinds most often taken for one. The viewer and the web page
// name it rather than quoting the magic number they did not find.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "anim/read_fault.h"

namespace zoetra::share {

enum class FileKind {
  png,
  jpeg,
  gif,
  webp,
  webp_animation,  // a WebP whose extended header says it moves
  heif,
  avif,
  mp4,
  mov,
  webm,
  matroska,
  avi
};

// The kind whose signature `head` starts with; nothing for any other bytes.
// Targa pictures carry no signature: their header is the Targa reader's to
// judge.
std::optional<FileKind> file_kind(std::span<const std::uint8_t> head);

// "a PNG picture", "an MP4 video".
std::string_view kind_name(FileKind kind);

// check's verdict on a file the reader refused at its magic number or
// length, when it is a picture or a video: "pic.png: a PNG picture, not an
// animation: make one with zoetra", the way on told apart for the pictures
// the converter reads, those it does not, GIFs and videos (which export
// makes an FLC of), and other formats. `targa` says
// whether the bytes hold a Targa picture (targa::looks_like_targa), which
// has no signature for this table. Nothing for any other fault or bytes.
std::optional<std::string> other_file_verdict(std::string_view name,
                                              std::span<const std::uint8_t> bytes,
                                              const anim::ReadFault& fault, bool targa);

// A still picture rather than a moving one (a GIF or WebP may hold either).
constexpr bool is_picture(FileKind kind) {
  return kind == FileKind::png || kind == FileKind::jpeg || kind == FileKind::heif ||
         kind == FileKind::avif;
}
constexpr bool is_video(FileKind kind) {
  return kind == FileKind::mp4 || kind == FileKind::mov || kind == FileKind::webm ||
         kind == FileKind::matroska || kind == FileKind::avi;
}

}  // namespace zoetra::share
