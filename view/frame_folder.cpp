#include "view/frame_folder.h"

#include <algorithm>
#include <cctype>
#include <system_error>
#include <vector>

#include "view/file_io.h"

namespace zoetra::view {

bool is_frame_picture_name(std::string_view name) {
  constexpr std::string_view kStem = "frame";
  if (name.size() < kStem.size() + 4 + 4 || name.substr(0, kStem.size()) != kStem) return false;
  const std::string_view extension = name.substr(name.size() - 4);
  if (extension != ".png" && extension != ".tga") return false;
  const std::string_view digits = name.substr(kStem.size(), name.size() - kStem.size() - 4);
  return std::all_of(digits.begin(), digits.end(),
                     [](unsigned char c) { return std::isdigit(c) != 0; });
}

Status prepare_frame_folder(const std::filesystem::path& dir,
                            const std::filesystem::path& animation, bool force) {
  if (Status made = ensure_directory(dir); !made) return made;
  std::error_code ec;
  std::vector<std::filesystem::path> pictures;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (is_frame_picture_name(it->path().filename().string())) pictures.push_back(it->path());
  }
  if (ec) return Error{"cannot read folder " + quoted(dir) + ": " + ec.message()};
  std::sort(pictures.begin(), pictures.end());
  for (const auto& picture : pictures) {
    std::error_code ignored;
    if (std::filesystem::equivalent(picture, animation, ignored)) {
      return Error{"cannot write into " + quoted(dir) + ": " + quoted(picture.filename()) +
                   " is the animation being read"};
    }
  }
  if (pictures.empty()) return {};
  if (!force) {
    return Error{
        "folder " + quoted(dir) + " already holds frame pictures (" +
        pictures.front().filename().string() +
        (pictures.size() > 1 ? " and " + std::to_string(pictures.size() - 1) + " more" : "") +
        "); give --force to remove them first"};
  }
  for (const auto& picture : pictures) {
    std::error_code ignored;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(picture, ignored))) {
      return Error{"cannot remove " + quoted(picture) + ": it is a folder"};
    }
  }
  for (const auto& picture : pictures) {
    std::filesystem::remove(picture, ec);
    if (ec) return Error{"cannot remove " + quoted(picture) + ": " + ec.message()};
  }
  return {};
}

}  // namespace zoetra::view
