/*
 * Takes a folder for one extract and, when earlier frame pictures are to be replaced, swaps the
 * new ones in at the end. prepare_frame_folder() locks the folder, clears old hidden folders and
 * checks what is there, and with force it calls stage(). The pictures are then written to
 * pictures_go(), and finish() moves them into place. An empty staging_ means that pictures go
 * straight into the folder, so finish() and the destructor have nothing to do. While it is set,
 * the destructor removes the hidden folder and whatever is still in it.
 */
#include "view/frame_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

#include "view/file_io.h"

namespace zoetra::view {

// The shortest name that passes has 13 characters, 5 for the stem, 4 digits and 4 for the
// extension: frame0001.png passes, frame12.png with 11 does not. The length test comes first
// because the cuts below count on it.
bool is_frame_picture_name(std::string_view name) {
  constexpr std::string_view kStem = "frame";
  if (name.size() < kStem.size() + 4 + 4 || name.substr(0, kStem.size()) != kStem) return false;
  const std::string_view extension = name.substr(name.size() - 4);
  if (extension != ".png" && extension != ".tga") return false;
  const std::string_view digits = name.substr(kStem.size(), name.size() - kStem.size() - 4);
  // isdigit() is undefined for negative values, which a plain char can hold, hence the unsigned
  // parameter.
  return std::all_of(digits.begin(), digits.end(),
                     [](unsigned char c) { return std::isdigit(c) != 0; });
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

// Closing the descriptor held so far also gives up its lock. The other object is left with -1, so
// each descriptor is closed by one owner.
FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

namespace {

// LOCK_NB makes a folder that is already locked fail at once with EWOULDBLOCK instead of waiting
// for the other extract to end. The lock lasts as long as the returned object keeps the descriptor
// open.
Result<FolderLock> take_folder(const std::filesystem::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return Error{"cannot open folder " + quoted(dir) + ": " + std::strerror(errno),
                 Cause::cannot_write, dir.string()};
  }
  // Owns the descriptor before flock() is tried, so both error returns below close it.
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

// Hidden folders of the new pictures of a run with --force.
constexpr std::string_view kStagingPrefix = ".zoetra-new-";

// Removes what a run ended by SIGKILL left: no other run writes into the
// folder while it is taken.
void remove_stale_staging(const std::filesystem::path& dir) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->path().filename().string().starts_with(kStagingPrefix)) continue;
    std::error_code ignored;
    // is_directory() follows links, so the second test is what keeps a link with this prefix from
    // being taken for a hidden folder.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      std::filesystem::remove_all(it->path(), ignored);
    }
  }
}

// A rename changes the folder and not the picture, so it is the folder that is synced to bring the
// new names to the disk. Failures are passed over: the names are already in place when this runs.
void sync_folder(const std::filesystem::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

// The watch is released only after the removal, so a signal that arrives during it still finds the
// folder watched. The lock is a member and goes after this body, so the folder stays taken
// meanwhile.
FrameFolder::~FrameFolder() {
  if (staging_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(staging_, ignored);
  on_signal_.release();
}

// mkdtemp() writes the name it chose over the X characters of the pattern. The hidden folder lies
// inside dir_ so that finish() can rename out of it without crossing file systems. staging_ is set
// only once the folder exists, so a failure here leaves nothing to remove.
Status FrameFolder::stage(std::vector<std::filesystem::path> earlier) {
  std::string pattern = (dir_ / (std::string(kStagingPrefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    return Error{"cannot write into " + quoted(dir_) + ": " + std::strerror(errno),
                 Cause::cannot_write, dir_.string()};
  }
  staging_ = pattern;
  earlier_ = std::move(earlier);
  // A path too long to be watched is removed by the ordinary ways only.
  (void)on_signal_.watch_folder(staging_.string());
  return {};
}

// With frame0000.png to frame0009.png there before and five new pictures, the first five are
// renamed over and the other five removed. An error return keeps staging_ set, so the destructor
// still clears the pictures not yet moved.
Status FrameFolder::finish() {
  if (staging_.empty()) return {};
  // Each name holds its earlier picture or its new one at every moment;
  // an ending signal waits until all are in place.
  const EndingSignalsHeld held;
  std::error_code ec;
  std::vector<std::string> placed;
  for (std::filesystem::directory_iterator it(staging_, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Shares ec with the iterator: a failed rename returns from inside the loop and a good one
    // clears ec, so an error seen after the loop comes from reading the folder.
    std::filesystem::rename(it->path(), dir_ / name, ec);
    if (ec) {
      return Error{"cannot write " + quoted(dir_ / name) + ": " + ec.message(), Cause::cannot_write,
                   (dir_ / name).string()};
    }
    placed.push_back(name);
  }
  if (ec) {
    return Error{"cannot read folder " + quoted(staging_) + ": " + ec.message(),
                 Cause::cannot_write, staging_.string()};
  }
  // A name in placed now belongs to a new picture, and removing it would delete that one. An
  // earlier frame0003.tga does go when the new pictures are .png files.
  for (const std::filesystem::path& picture : earlier_) {
    if (std::find(placed.begin(), placed.end(), picture.filename().string()) != placed.end()) {
      continue;
    }
    std::filesystem::remove(picture, ec);
    if (ec) {
      return Error{"cannot remove " + quoted(picture) + ": " + ec.message(), Cause::cannot_write,
                   picture.string()};
    }
  }
  sync_folder(dir_);
  std::filesystem::remove(staging_, ec);
  on_signal_.release();
  // Tells the destructor, and a second call of finish(), that nothing is left to do.
  staging_.clear();
  return {};
}

// The lock is taken before the folder is listed, so another extract cannot add pictures between
// the listing and the decision made from it. All refusals come before stage(), while the earlier
// pictures are untouched.
Result<std::unique_ptr<FrameFolder>> prepare_frame_folder(const std::filesystem::path& dir,
                                                          const std::filesystem::path& animation,
                                                          bool force) {
  // Before any folder is made or any picture replaced through it: a link
  // another user planted in a sticky folder leads nowhere. A folder on the
  // way that is missing is made below.
  if (const OutputResult<std::string> followed = follow_links(dir.string());
      !followed && followed.error().cause == OutputCause::untrusted_link) {
    return write_error(followed.error(), dir);
  }
  if (Status made = ensure_directory(dir); !made) return made.error();
  auto lock = take_folder(dir);
  if (!lock) return lock.error();
  // Holds the lock from here on, so each error return below gives the folder free again.
  auto folder = std::make_unique<FrameFolder>(std::move(*lock), dir);
  remove_stale_staging(dir);
  std::error_code ec;
  std::vector<std::filesystem::path> pictures;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (is_frame_picture_name(it->path().filename().string())) pictures.push_back(it->path());
  }
  if (ec) {
    return Error{"cannot read folder " + quoted(dir) + ": " + ec.message(), Cause::cannot_write,
                 dir.string()};
  }
  // Directory order is unspecified; sorting makes the picture named in the message below the first
  // by name.
  std::sort(pictures.begin(), pictures.end());
  for (const auto& picture : pictures) {
    std::error_code ignored;
    // Compares the files and not their names, so a link to the animation is found too. It is
    // tested before force is looked at, so nobody is told to give --force for a folder that would
    // be refused even then.
    if (std::filesystem::equivalent(picture, animation, ignored)) {
      return Error{"cannot write into " + quoted(dir) + ": " + quoted(picture.filename()) +
                       " is the animation being read",
                   Cause::cannot_write, dir.string()};
    }
  }
  if (pictures.empty()) return folder;
  if (!force) {
    // For three pictures the bracket reads (frame0000.png and 2 more), for a single one just its
    // name.
    return Error{
        "folder " + quoted(dir) + " already holds frame pictures (" +
            pictures.front().filename().string() +
            (pictures.size() > 1 ? " and " + std::to_string(pictures.size() - 1) + " more" : "") +
            "); give --force to replace them",
        Cause::cannot_write, dir.string()};
  }
  for (const auto& picture : pictures) {
    std::error_code ignored;
    // symlink_status() does not follow links, so a link to a folder passes and is replaced itself.
    // A real folder would make the rename in finish() fail, after all the work of writing the
    // pictures.
    if (std::filesystem::is_directory(std::filesystem::symlink_status(picture, ignored))) {
      return Error{"cannot replace " + quoted(picture) + ": it is a folder", Cause::cannot_write,
                   picture.string()};
    }
  }
  if (Status staged = folder->stage(std::move(pictures)); !staged) return staged.error();
  return folder;
}

}  // namespace zoetra::view
