// What zoetra-view's check and info print for an animation held in memory,
// for the web page, which has no files to name but the one dropped on it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "anim/reader.h"

namespace zoetra::web {

struct Report {
  std::string verdict;      // check's line, without its line break
  std::string info;         // info's table; on a damaged file its error line follows
  anim::ReadStatus status;  // the file's first fault, if any
  // For a file that is no animation but a picture or a video, the line that
  // says what the page does with such files; empty otherwise.
  std::string note;
};

Report report_animation(std::string_view name, std::span<const std::uint8_t> file);

// The page's way on for a file that check names as a picture or a video
// (share/file_kind.h): "In this page, Make one from pictures reads Targa and
// PNG pictures."; empty when its bytes say nothing known.
std::string not_an_animation_note(std::span<const std::uint8_t> file);

}  // namespace zoetra::web
