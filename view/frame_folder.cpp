#include "view/frame_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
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

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

namespace {

Result<FolderLock> take_folder(const std::filesystem::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return Error{"cannot open folder " + quoted(dir) + ": " + std::strerror(errno),
                 Cause::cannot_write, dir.string()};
  }
  FolderLock lock(fd);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      return Error{"folder " + quoted(dir) + " is in use: another extract is writing into it",
                   Cause::cannot_write, dir.string()};
    }
    return Error{"cannot lock folder " + quoted(dir) + ": " + std::strerror(errno),
                 Cause::cannot_write, dir.string()};
  }
  return lock;
}

}  // namespace

Result<FolderLock> prepare_frame_folder(const std::filesystem::path& dir,
                                        const std::filesystem::path& animation, bool force) {
  // Before any folder is made or any picture removed through it: a link
  // another user planted in a sticky folder leads nowhere. A folder on the
  // way that is missing is made below.
  if (const OutputResult<std::string> followed = follow_links(dir.string());
      !followed && followed.error().cause == OutputCause::untrusted_link) {
    return write_error(followed.error(), dir);
  }
  if (Status made = ensure_directory(dir); !made) return made.error();
  auto lock = take_folder(dir);
  if (!lock) return lock.error();
  std::error_code ec;
  std::vector<std::filesystem::path> pictures;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (is_frame_picture_name(it->path().filename().string())) pictures.push_back(it->path());
  }
  if (ec) {
    return Error{"cannot read folder " + quoted(dir) + ": " + ec.message(), Cause::cannot_write,
                 dir.string()};
  }
  std::sort(pictures.begin(), pictures.end());
  for (const auto& picture : pictures) {
    std::error_code ignored;
    if (std::filesystem::equivalent(picture, animation, ignored)) {
      return Error{"cannot write into " + quoted(dir) + ": " + quoted(picture.filename()) +
                       " is the animation being read",
                   Cause::cannot_write, dir.string()};
    }
  }
  if (pictures.empty()) return std::move(*lock);
  if (!force) {
    return Error{
        "folder " + quoted(dir) + " already holds frame pictures (" +
            pictures.front().filename().string() +
            (pictures.size() > 1 ? " and " + std::to_string(pictures.size() - 1) + " more" : "") +
            "); give --force to remove them first",
        Cause::cannot_write, dir.string()};
  }
  for (const auto& picture : pictures) {
    std::error_code ignored;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(picture, ignored))) {
      return Error{"cannot remove " + quoted(picture) + ": it is a folder", Cause::cannot_write,
                   picture.string()};
    }
  }
  for (const auto& picture : pictures) {
    std::filesystem::remove(picture, ec);
    if (ec) {
      return Error{"cannot remove " + quoted(picture) + ": " + ec.message(), Cause::cannot_write,
                   picture.string()};
    }
  }
  return std::move(*lock);
}

}  // namespace zoetra::view
