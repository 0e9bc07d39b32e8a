// What a file that is no animation is, by its first bytes: a picture or a
// video of the kinds most often taken for one. The viewer and the web page
// name it rather than quoting the magic number they did not find.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zoetra::share {

enum class FileKind { png, jpeg, gif, webp, mp4, webm, matroska, avi };

// The kind whose signature `head` starts with; nothing for any other bytes.
// Targa pictures carry no signature: their header is the Targa reader's to
// judge.
std::optional<FileKind> file_kind(std::span<const std::uint8_t> head);

// "a PNG picture", "an MP4 video".
std::string_view kind_name(FileKind kind);

// A still picture rather than a moving one (a GIF or WebP may hold either).
constexpr bool is_picture(FileKind kind) {
  return kind == FileKind::png || kind == FileKind::jpeg;
}
constexpr bool is_video(FileKind kind) {
  return kind == FileKind::mp4 || kind == FileKind::webm || kind == FileKind::matroska ||
         kind == FileKind::avi;
}

}  // namespace zoetra::share
