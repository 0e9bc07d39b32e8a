// The folder extract writes its pictures into: made when missing, and
// refused while it holds frame pictures of an earlier run, which would mix
// with the new ones, unless those are to be removed first.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "view/error.h"

namespace zoetra::view {

// "frame" and four or more digits, then ".png" or ".tga".
bool is_frame_picture_name(std::string_view name);

// The folder taken for one extract: an advisory lock on the folder's own
// descriptor, so that a second extract into it refuses at once instead of
// mixing its pictures with ours. Nothing is left behind when it goes.
class FolderLock {
 public:
  FolderLock() = default;
  explicit FolderLock(int fd) : fd_(fd) {}
  ~FolderLock();
  FolderLock(FolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_ = -1;
};

// Creates `dir` when missing and takes it (FolderLock). Refuses it when its path passes through a
// link another user planted in a sticky folder (common/output_place.h), when a frame picture in it
// is the animation being read (under any name: a link counts), or, unless `force`, when it holds
// frame pictures at all; with `force` removes them (a link is removed, not what it points at).
Result<FolderLock> prepare_frame_folder(const std::filesystem::path& dir,
                                        const std::filesystem::path& animation, bool force);

}  // namespace zoetra::view
