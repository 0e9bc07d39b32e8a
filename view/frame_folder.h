// The folder extract writes its pictures into: made when missing, and
// refused while it holds frame pictures of an earlier run, which would mix
// with the new ones, unless those are to be replaced.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/pending_removal.h"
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

// The folder one extract writes its pictures into, taken for the run (a
// FolderLock). With --force the earlier frame pictures stay until the new
// ones are all written: those go into a hidden folder of the folder first,
// and finish() puts each in place of its earlier picture, by a rename, then
// removes the earlier ones left over. Interrupted or failed before, the
// run leaves the earlier pictures as they were and the hidden folder goes,
// on an ending signal too.
class FrameFolder {
 public:
  FrameFolder(FolderLock lock, std::filesystem::path dir) : lock_(std::move(lock)), dir_(dir) {}
  ~FrameFolder();
  FrameFolder(const FrameFolder&) = delete;
  FrameFolder& operator=(const FrameFolder&) = delete;

  // Where the run writes its pictures.
  const std::filesystem::path& pictures_go() const { return staging_.empty() ? dir_ : staging_; }
  // With --force, the new pictures in place of the earlier ones; else
  // nothing to do.
  Status finish();

 private:
  friend Result<std::unique_ptr<FrameFolder>> prepare_frame_folder(const std::filesystem::path&,
                                                                   const std::filesystem::path&,
                                                                   bool);
  Status stage(std::vector<std::filesystem::path> earlier);

  FolderLock lock_;
  std::filesystem::path dir_;
  std::filesystem::path staging_;  // the hidden folder, with --force
  std::vector<std::filesystem::path> earlier_;
  PendingRemoval on_signal_;
};

// Creates `dir` when missing and takes it. Refuses it when its path passes through a link another
// user planted in a sticky folder (common/output_place.h), when a frame picture in it is the
// animation being read (under any name: a link counts), when a frame picture's name is a folder,
// or, unless `force`, when it holds frame pictures at all; with `force` they are replaced at
// finish() (a link is replaced, not what it points at). A hidden folder an extract ended by SIGKILL
// left is removed.
Result<std::unique_ptr<FrameFolder>> prepare_frame_folder(const std::filesystem::path& dir,
                                                          const std::filesystem::path& animation,
                                                          bool force);

}  // namespace zoetra::view
