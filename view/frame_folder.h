// The folder extract writes its pictures into: made when missing, and
// refused while it holds frame pictures of an earlier run, which would mix
// with the new ones, unless those are to be removed first.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "view/error.h"

namespace zoetra::view {

// "frame" and four or more digits, then ".png" or ".tga".
bool is_frame_picture_name(std::string_view name);

// Creates `dir` when missing. Refuses it when a frame picture in it is the
// animation being read (under any name: a link counts), or, unless `force`,
// when it holds frame pictures at all; with `force` removes them (a link is
// removed, not what it points at).
Status prepare_frame_folder(const std::filesystem::path& dir,
                            const std::filesystem::path& animation, bool force);

}  // namespace zoetra::view
