#include "common/replacing_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

namespace zoetra {

namespace {

constexpr std::size_t kBufferBytes = std::size_t{1} << 16;
// A frame's header and chunks; IOV_MAX is far larger.
constexpr std::size_t kMaxGatheredPieces = 16;
// A file flushed at the end has its pages sent to the disk in steps of this
// size as it grows, so that the final flush finds little left.
constexpr std::int64_t kWriteBackBytes = std::int64_t{8} << 20;
constexpr int kCreateAttempts = 100;
constexpr std::size_t kRandomLetters = 8;
// The capability to act on files of others as their owner (CAP_FOWNER).
constexpr int kOwnerOverride = 3;

// Should a standard descriptor still be closed, the file must not take its
// place and receive what the program prints.
int above_console(int fd) {
  if (fd < 0 || fd > 2) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return fd;
  ::close(fd);
  return moved;
}

std::string random_letters() {
  static constexpr std::string_view kLetters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::array<unsigned char, kRandomLetters> bytes{};
  if (::getrandom(bytes.data(), bytes.size(), GRND_NONBLOCK) !=
      static_cast<ssize_t>(bytes.size())) {
    // Uniqueness comes from O_EXCL; this only makes a clash unlikely.
    static std::atomic<unsigned> counter{0};
    unsigned seed = static_cast<unsigned>(::getpid()) * 2654435761u + ++counter;
    for (auto& b : bytes) b = static_cast<unsigned char>(seed = seed * 1103515245u + 12345u) >> 3;
  }
  std::string text;
  for (const unsigned char b : bytes) text += kLetters[b % kLetters.size()];
  return text;
}

// "." + as much of the target's name as fits + "." + random letters: never
// longer than the longest name the folder takes.
std::string hidden_name(const std::string& name, int folder) {
  long longest = ::fpathconf(folder, _PC_NAME_MAX);
  if (longest <= 0) longest = NAME_MAX;
  const std::size_t room =
      static_cast<std::size_t>(longest) -
      std::min<std::size_t>(2 + kRandomLetters, static_cast<std::size_t>(longest));
  std::string hidden = ".";
  hidden += name.substr(0, room);
  hidden += '.';
  hidden += random_letters();
  return hidden.substr(0, static_cast<std::size_t>(longest));
}

// An unnamed file in the temporary folder, read and written.
int spool_file() {
  const char* folder = std::getenv("TMPDIR");
  if (folder == nullptr || *folder == '\0') folder = "/tmp";
  const int fd = ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string pattern = std::string(folder) + "/.zoetra-XXXXXX";
  const int named = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (named >= 0) ::unlink(pattern.c_str());
  return named;
}

// Copies all of `from` to `to`; an errno value, or 0.
int copy_whole(int from, int to) {
  std::vector<std::uint8_t> chunk(kBufferBytes);
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(from, chunk.data(), chunk.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return 0;
    at += got;
    for (ssize_t done = 0; done < got;) {
      const ssize_t wrote = ::write(to, chunk.data() + done, static_cast<std::size_t>(got - done));
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote < 0) return errno;
      if (wrote == 0) return ENOSPC;
      done += wrote;
    }
  }
}

void sync_folder(int folder) {
  // The place's own descriptor only locates the folder; fsync needs one
  // opened for reading.
  const int opened = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (opened >= 0) {
    ::fsync(opened);
    ::close(opened);
  }
}

bool proc_fd_usable() {
  static const bool usable = ::access("/proc/self/fd", X_OK) == 0;
  return usable;
}

std::string proc_path(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

// Whether this process may remove or replace files of others in a sticky
// folder: it holds the owner override among its effective capabilities.
bool overrides_owners() {
  static const bool holds = [] {
    std::FILE* const status = std::fopen("/proc/self/status", "re");
    if (status == nullptr) return ::geteuid() == 0;
    unsigned long long effective = 0;
    bool found = false;
    char line[256];
    while (!found && std::fgets(line, sizeof line, status) != nullptr) {
      found = std::sscanf(line, "CapEff: %llx", &effective) == 1;
    }
    std::fclose(status);
    if (!found) return ::geteuid() == 0;
    return ((effective >> kOwnerOverride) & 1u) != 0;
  }();
  return holds;
}

OutputFault system_fault(int error, std::string path) {
  return {.cause = OutputCause::system, .path = std::move(path), .error_number = error};
}

}  // namespace

struct ReplacingFile::Found {
  TargetKind kind = TargetKind::missing;
  struct stat info {};  // of what is found, for a regular file
};

// What stands at the place, and whether it may be replaced there.
OutputResult<ReplacingFile::Found> ReplacingFile::examine(const OutputPlace& place,
                                                          Links links) const {
  Found found;
  struct stat entry {};
  // A link is at the place only when it is itself replaced (or the system
  // resolves it): the walk has followed every other.
  if (::fstatat(place.folder(), place.name().c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
    return found;
  }
  if (place.through_system()) {
    if (::fstatat(place.folder(), place.name().c_str(), &found.info, 0) == 0) {
      found.kind = kind_of_mode(found.info.st_mode);
    }
    if (refused_kind(found.kind)) {
      return OutputFault{.cause = OutputCause::refused_kind, .path = target_, .kind = found.kind};
    }
    return found;
  }
  if (!S_ISLNK(entry.st_mode) || links == Links::follow) {
    found.info = entry;
    found.kind = S_ISLNK(entry.st_mode) ? TargetKind::missing : kind_of_mode(entry.st_mode);
  }
  if (refused_kind(found.kind)) {
    return OutputFault{.cause = OutputCause::refused_kind, .path = target_, .kind = found.kind};
  }
  if (found.kind == TargetKind::regular && (found.info.st_mode & S_IWUSR) == 0) {
    return OutputFault{.cause = OutputCause::read_only,
                       .path = target_,
                       .mode = static_cast<std::uint32_t>(found.info.st_mode & 07777)};
  }
  // The rename would fail at the end, after all the work: a sticky folder
  // lets only the owners of a file or of the folder replace it.
  struct stat folder {};
  if (found.kind != TargetKind::character_device && ::fstat(place.folder(), &folder) == 0 &&
      (folder.st_mode & S_ISVTX) != 0 && entry.st_uid != ::geteuid() &&
      folder.st_uid != ::geteuid() && !overrides_owners()) {
    return OutputFault{.cause = OutputCause::not_replaceable, .path = target_};
  }
  return found;
}

OutputStatus ReplacingFile::open_device(const OutputPlace& place) {
  const int follow = place.through_system() ? 0 : O_NOFOLLOW;
  const int fd = above_console(::openat(place.folder(), place.name().c_str(),
                                        O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | follow));
  if (fd < 0) return system_fault(errno, target_);
  fd_ = fd;
  struct stat opened {};
  // What was a device a moment ago may have been replaced meanwhile.
  if (::fstat(fd, &opened) != 0) return system_fault(errno, target_);
  if (!S_ISCHR(opened.st_mode)) {
    const TargetKind kind = kind_of_mode(opened.st_mode);
    return OutputFault{.cause = OutputCause::refused_kind,
                       .path = target_,
                       .kind = refused_kind(kind) ? kind : TargetKind::other};
  }
  if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    return system_fault(errno, target_);
  }
  device_ = true;
  // A device that cannot seek (a terminal) could not take a header
  // rewritten at the end: the bytes gather in an unnamed file first and
  // go to the device whole at the commit.
  if (::lseek(fd, 0, SEEK_CUR) < 0 && errno == ESPIPE) {
    const int spool = above_console(spool_file());
    if (spool < 0) return system_fault(errno, target_);
    device_fd_ = std::exchange(fd_, spool);
  }
  return {};
}

OutputStatus ReplacingFile::open_new_file(const OutputPlace& place, const Found& found) {
  const int folder = place.folder();
  int fd = -1;
  if (proc_fd_usable()) {
    fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    unnamed_ = fd >= 0;
    // A folder that is not there (or no folder) fails alike either way.
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR || errno == EACCES)) {
      return system_fault(errno, target_);
    }
  }
  for (int attempt = 0; fd < 0 && attempt < kCreateAttempts; ++attempt) {
    const std::string hidden = hidden_name(name_, folder);
    fd = ::openat(folder, hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0 && errno != EEXIST) return system_fault(errno, target_);
    if (fd >= 0) hidden_ = hidden;
  }
  if (fd < 0) return system_fault(EEXIST, target_);
  fd_ = above_console(fd);
  if (!hidden_.empty() && !on_signal_.watch(hidden_path())) {
    // A path too long to be watched is not made at all.
    return system_fault(ENAMETOOLONG, target_);
  }
  if (found.kind == TargetKind::regular) {
    // Owner and group only where allowed; the mode after them, since a
    // change of owner clears set-id bits, which a replaced file does not
    // take over.
    (void)::fchown(fd_, found.info.st_uid, found.info.st_gid);
    (void)::fchmod(fd_, found.info.st_mode & 07777 & ~mode_t{S_ISUID | S_ISGID});
  }
  return {};
}

OutputResult<std::unique_ptr<ReplacingFile>> ReplacingFile::create(const std::string& target,
                                                                   Links links) {
  // Between the creation and the arming a signal would leave the file
  // behind; held until the file is gone again on every early end.
  const EndingSignalsHeld held;
  OutputResult<OutputPlace> place = find_output_place(target, links);
  if (!place) return place.error();
  std::unique_ptr<ReplacingFile> file(new ReplacingFile);
  file->folder_path_ = place->folder_path();
  file->name_ = place->name();
  file->target_ = place->path();
  struct stat folder {};
  if (::fstat(place->folder(), &folder) != 0) return system_fault(errno, file->target_);
  file->folder_device_ = folder.st_dev;
  file->folder_inode_ = folder.st_ino;
  const OutputResult<Found> found = file->examine(*place, links);
  if (!found) return found.error();
  const OutputStatus opened = found->kind == TargetKind::character_device
                                  ? file->open_device(*place)
                                  : file->open_new_file(*place, *found);
  if (!opened) return opened.error();
  return file;
}

ReplacingFile::~ReplacingFile() {
  if (fd_ >= 0) ::close(fd_);
  if (device_fd_ >= 0) ::close(device_fd_);
  if (!hidden_.empty()) ::unlink(hidden_path().c_str());
  on_signal_.release();
}

OutputStatus ReplacingFile::fail(int error) {
  if (error_ == 0) error_ = error != 0 ? error : EIO;
  return fault();
}

OutputFault ReplacingFile::fault() const {
  return system_fault(error_, target_);
}

std::string ReplacingFile::hidden_path() const {
  return path_in_folder(folder_path_, hidden_);
}

OutputStatus ReplacingFile::status() const {
  if (error_ != 0) return fault();
  return {};
}

std::string ReplacingFile::path_to_open() const {
  if (fd_ >= 0 && proc_fd_usable()) return proc_path(fd_);
  if (!hidden_.empty()) return hidden_path();
  return target_;
}

OutputStatus ReplacingFile::append(std::span<const std::uint8_t> bytes) {
  const std::array<std::span<const std::uint8_t>, 1> whole = {bytes};
  return append_all(whole);
}

OutputStatus ReplacingFile::append_all(std::span<const std::span<const std::uint8_t>> pieces) {
  if (error_ != 0) return fault();
  // Nothing is added once closed, and the file stays as complete as it was.
  if (closed_) return system_fault(EBADF, target_);
  if (fd_ < 0) return fail(EBADF);
  std::size_t total = 0;
  for (const auto piece : pieces) total += piece.size();
  if (buffer_.size() + total <= kBufferBytes) {
    if (buffer_.capacity() < kBufferBytes) buffer_.reserve(kBufferBytes);
    for (const auto piece : pieces) buffer_.insert(buffer_.end(), piece.begin(), piece.end());
    return {};
  }
  if (OutputStatus flushed = flush(); !flushed) return flushed;
  if (total < kBufferBytes) {
    for (const auto piece : pieces) buffer_.insert(buffer_.end(), piece.begin(), piece.end());
    return {};
  }
  return write_out(pieces);
}

OutputStatus ReplacingFile::write_out(std::span<const std::span<const std::uint8_t>> pieces) {
  std::array<iovec, kMaxGatheredPieces> vectors{};
  for (std::size_t start = 0; start < pieces.size(); start += kMaxGatheredPieces) {
    const std::size_t count = std::min(kMaxGatheredPieces, pieces.size() - start);
    std::size_t first = 0;
    for (std::size_t k = 0; k < count; ++k) {
      // writev takes no const; it only reads.
      vectors[k] = {const_cast<std::uint8_t*>(pieces[start + k].data()), pieces[start + k].size()};
    }
    while (first < count) {
      const ssize_t wrote = ::writev(fd_, vectors.data() + first, static_cast<int>(count - first));
      if (wrote < 0) {
        if (errno == EINTR) continue;
        return fail(errno);
      }
      if (wrote == 0) return fail(ENOSPC);
      // A short write leaves the rest for the next call.
      auto left = static_cast<std::size_t>(wrote);
      while (first < count && left >= vectors[first].iov_len) left -= vectors[first++].iov_len;
      if (first < count) {
        vectors[first].iov_base = static_cast<std::uint8_t*>(vectors[first].iov_base) + left;
        vectors[first].iov_len -= left;
      }
    }
  }
  start_write_back();
  return {};
}

OutputStatus ReplacingFile::flush() {
  if (error_ != 0) return fault();
  if (buffer_.empty()) return {};
  const std::array<std::span<const std::uint8_t>, 1> held = {std::span(buffer_)};
  OutputStatus wrote = write_out(held);
  buffer_.clear();
  return wrote;
}

void ReplacingFile::start_write_back() {
#ifdef SYNC_FILE_RANGE_WRITE
  if (device_) return;
  const off_t end = ::lseek(fd_, 0, SEEK_CUR);
  if (end < 0 || end - write_back_from_ < kWriteBackBytes) return;
  // Only starts the writing; a failure shows in the final flush.
  ::sync_file_range(fd_, write_back_from_, end - write_back_from_, SYNC_FILE_RANGE_WRITE);
  write_back_from_ = end;
#endif
}

OutputStatus ReplacingFile::overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (error_ != 0) return fault();
  if (fd_ < 0 || closed_ || offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
    return fail(EINVAL);
  if (OutputStatus flushed = flush(); !flushed) return flushed;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote =
        ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (wrote == 0) return fail(ENOSPC);
    done += static_cast<std::size_t>(wrote);
  }
  return {};
}

OutputStatus ReplacingFile::write_out_held() {
  if (closed_) {
    if (error_ != 0) return fault();
    return {};
  }
  if (fd_ < 0) return fail(EBADF);
  OutputStatus flushed = flush();
  closed_ = true;
  if (!flushed) return flushed;
  if (device_fd_ >= 0) {
    if (const int error = copy_whole(fd_, device_fd_); error != 0) return fail(error);
  }
  return {};
}

OutputStatus ReplacingFile::complete() {
  if (OutputStatus held = write_out_held(); !held) return held;
#ifdef SYNC_FILE_RANGE_WRITE
  // Only starts the writing; a failure shows in the batch's flush.
  if (!device_) ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
  return {};
}

OutputStatus ReplacingFile::close() {
  if (closed_) {
    if (error_ != 0) return fault();
    return {};
  }
  if (OutputStatus held = write_out_held(); !held) return held;
  // A device has no disk to wait for (and /dev/null refuses fsync).
  if (!device_ && ::fsync(fd_) != 0) return fail(errno);
  return {};
}

OutputResult<OutputPlace> ReplacingFile::folder_again() {
  // Walked again, links looked at as before: a folder on the way that was
  // swapped for a link meanwhile leads nowhere else.
  OutputResult<OutputPlace> place = find_output_place(target_, Links::replace);
  if (!place) return place.error();
  struct stat folder {};
  if (::fstat(place->folder(), &folder) != 0) return fail(errno).error();
  if (folder.st_dev != folder_device_ || folder.st_ino != folder_inode_) {
    return fail(ENOENT).error();
  }
  return place;
}

OutputStatus ReplacingFile::take_place(const OutputPlace& place) {
  // The new file takes the target's name in one step; an unnamed file gets
  // a hidden name first, held only for that step.
  const int folder = place.folder();
  if (unnamed_) {
    const EndingSignalsHeld held;
    for (int attempt = 0; hidden_.empty() && attempt < kCreateAttempts; ++attempt) {
      const std::string hidden = hidden_name(name_, folder);
      if (::linkat(AT_FDCWD, proc_path(fd_).c_str(), folder, hidden.c_str(), AT_SYMLINK_FOLLOW) ==
          0) {
        hidden_ = hidden;
        on_signal_.watch(hidden_path());
      } else if (errno != EEXIST) {
        return fail(errno);
      }
    }
    if (hidden_.empty()) return fail(EEXIST);
  }
  if (::renameat(folder, hidden_.c_str(), folder, name_.c_str()) != 0) return fail(errno);
  // From here a signal finds nothing left to remove.
  hidden_.clear();
  on_signal_.release();
  return {};
}

OutputStatus ReplacingFile::put_in_place() {
  OutputResult<OutputPlace> place = folder_again();
  if (!place) return place.error();
  if (OutputStatus placed = take_place(*place); !placed) return placed;
  // The rename's own durability; the file itself is already on the disk.
  sync_folder(place->folder());
  return {};
}

OutputStatus ReplacingFile::commit() {
  if (committed_) {
    if (error_ != 0) return fault();
    return {};
  }
  if (OutputStatus closed = close(); !closed) return closed;
  committed_ = true;
  if (device_) return {};
  return put_in_place();
}

OutputStatus ReplacingFile::commit_together(std::span<ReplacingFile* const> files) {
  for (ReplacingFile* file : files) {
    if (file->committed_) continue;
    OutputStatus held = file->device_ ? file->commit() : file->write_out_held();
    if (!held) return held;
  }
  // One flush of each file system holding the files: the data of all of
  // them reaches the disk in one journal commit rather than one each.
  std::vector<dev_t> flushed;
  for (ReplacingFile* file : files) {
    if (file->committed_) continue;
    struct stat info {};
    if (::fstat(file->fd_, &info) != 0) return file->fail(errno);
    if (std::find(flushed.begin(), flushed.end(), info.st_dev) != flushed.end()) continue;
    if (::syncfs(file->fd_) != 0) return file->fail(errno);
    flushed.push_back(info.st_dev);
  }
  // Each folder walked again once, then synced once.
  std::vector<OutputPlace> folders;
  OutputStatus placed;
  for (ReplacingFile* file : files) {
    if (file->committed_) continue;
    file->committed_ = true;
    const auto same_folder = [file](const OutputPlace& place) {
      return place.folder_path() == file->folder_path_;
    };
    auto known = std::find_if(folders.begin(), folders.end(), same_folder);
    if (known == folders.end()) {
      OutputResult<OutputPlace> place = file->folder_again();
      if (!place) {
        placed = place.error();
        break;
      }
      folders.push_back(std::move(*place));
      known = folders.end() - 1;
    }
    placed = file->take_place(*known);
    if (!placed) break;
  }
  for (const OutputPlace& place : folders) sync_folder(place.folder());
  return placed;
}

}  // namespace zoetra
