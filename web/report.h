// What zoetra-view's check and info print for an animation held in memory,
// for the web page, which has no files to name but the one dropped on it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "anim/reader.h"

namespace zoetra::web {

struct Report {
  std::string verdict;  // check's line, without its line break
  std::string info;     // info's table; on a damaged file its error line follows
  std::optional<anim::ReadFault> fault;
};

Report report_animation(std::string_view name, std::span<const std::uint8_t> file);

}  // namespace zoetra::web
