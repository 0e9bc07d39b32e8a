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
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

namespace zoetra {

namespace {

// The kernel's own limit on links followed in one path.
constexpr int kMaxLinks = 40;
constexpr std::size_t kBufferBytes = std::size_t{1} << 16;
// A frame's header and chunks; IOV_MAX is far larger.
constexpr std::size_t kMaxGatheredPieces = 16;
// A file flushed at the end has its pages sent to the disk in steps of this
// size as it grows, so that the final flush finds little left.
constexpr std::int64_t kWriteBackBytes = std::int64_t{8} << 20;
constexpr int kCreateAttempts = 100;
constexpr std::size_t kRandomLetters = 8;

struct Split {
  std::string folder;  // "." for a bare name
  std::string name;
};

Split split(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

TargetKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return TargetKind::regular;
  if (S_ISCHR(mode)) return TargetKind::character_device;
  if (S_ISBLK(mode)) return TargetKind::block_device;
  if (S_ISFIFO(mode)) return TargetKind::named_pipe;
  if (S_ISSOCK(mode)) return TargetKind::socket;
  if (S_ISDIR(mode)) return TargetKind::folder;
  return TargetKind::other;
}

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
std::string hidden_name(const std::string& name, const std::string& folder) {
  long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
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

void sync_folder(const std::string& path) {
  const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
}

bool proc_fd_usable() {
  static const bool usable = ::access("/proc/self/fd", X_OK) == 0;
  return usable;
}

std::string proc_path(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

TargetKind target_kind(const std::string& path, Links links) {
  struct stat info {};
  const int found =
      links == Links::follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  if (found != 0) return TargetKind::missing;
  if (links == Links::replace && S_ISLNK(info.st_mode)) return TargetKind::missing;
  return kind_of(info.st_mode);
}

bool refused_kind(TargetKind kind) {
  return !refusal_reason(kind).empty();
}

std::string_view refusal_reason(TargetKind kind) {
  switch (kind) {
    case TargetKind::missing:
    case TargetKind::regular:
    case TargetKind::character_device:
      return {};
    case TargetKind::block_device:
      return "it is a block device";
    case TargetKind::named_pipe:
      return "it is a named pipe";
    case TargetKind::socket:
      return "it is a socket";
    case TargetKind::folder:
      return "it is a folder";
    case TargetKind::other:
      break;
  }
  return "it is not a file";
}

std::optional<std::string> follow_links(const std::string& path) {
  std::string current = path;
  for (int links = 0; links <= kMaxLinks; ++links) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    std::string target(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)) + 256, '\0');
    const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
    if (length < 0) return current;
    target.resize(static_cast<std::size_t>(length));
    if (!target.starts_with('/')) {
      const std::size_t slash = current.rfind('/');
      if (slash != std::string::npos) target.insert(0, current, 0, slash + 1);
    }
    current = target;
  }
  return std::nullopt;
}

std::string ReplacingFile::Failure::text() const {
  if (error != 0) return std::strerror(error);
  return std::string(refusal_reason(refused));
}

std::unique_ptr<ReplacingFile> ReplacingFile::create(const std::string& target, Links links,
                                                     Failure* failure) {
  // Between the creation and the arming a signal would leave the file
  // behind; held until the file is gone again on every early end.
  const EndingSignalsHeld held;
  Failure ignored;
  Failure& why = failure != nullptr ? *failure : ignored;
  why = {};
  const auto refuse = [&why](int error, TargetKind kind = TargetKind::missing) {
    why.error = error;
    why.refused = kind;
    return nullptr;
  };

  std::unique_ptr<ReplacingFile> file(new ReplacingFile);
  struct stat found {};
  // What the links lead to, as the system itself finds it: a link the
  // system resolves in its own way (/dev/stdout) leads to no name one could
  // follow by hand, but to a terminal, a pipe or a file all the same.
  const bool reached = links == Links::follow && ::stat(target.c_str(), &found) == 0;
  if (reached && !S_ISREG(found.st_mode)) {
    file->target_ = target;
  } else if (links == Links::follow) {
    const std::optional<std::string> followed = follow_links(target);
    if (!followed) return refuse(ELOOP);
    file->target_ = *followed;
  } else {
    file->target_ = target;
  }
  Split parts = split(file->target_);
  if (parts.name.empty() || parts.name == "." || parts.name == "..") return refuse(EISDIR);
  file->folder_ = std::move(parts.folder);
  file->name_ = std::move(parts.name);

  TargetKind kind = TargetKind::missing;
  if (reached && !S_ISREG(found.st_mode)) {
    kind = kind_of(found.st_mode);
  } else if (::lstat(file->target_.c_str(), &found) == 0 && !S_ISLNK(found.st_mode)) {
    kind = kind_of(found.st_mode);
  }
  if (refused_kind(kind)) return refuse(0, kind);

  if (kind == TargetKind::character_device) {
    const int fd =
        above_console(::open(file->target_.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (fd < 0) return refuse(errno);
    file->fd_ = fd;
    struct stat opened {};
    // What was a device a moment ago may have been replaced meanwhile.
    if (::fstat(fd, &opened) != 0 || !S_ISCHR(opened.st_mode))
      return refuse(0, kind_of(opened.st_mode));
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) return refuse(errno);
    file->device_ = true;
    // A device that cannot seek (a terminal) could not take a header
    // rewritten at the end: the bytes gather in an unnamed file first and
    // go to the device whole at the commit.
    if (::lseek(fd, 0, SEEK_CUR) < 0 && errno == ESPIPE) {
      const int spool = above_console(spool_file());
      if (spool < 0) return refuse(errno);
      file->device_fd_ = std::exchange(file->fd_, spool);
    }
    return file;
  }

  int fd = -1;
  if (proc_fd_usable()) {
    fd = ::open(file->folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    file->unnamed_ = fd >= 0;
    // A folder that is not there (or no folder) fails alike either way.
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR || errno == EACCES)) return refuse(errno);
  }
  for (int attempt = 0; fd < 0 && attempt < kCreateAttempts; ++attempt) {
    const std::string hidden = hidden_name(file->name_, file->folder_);
    fd = ::open((file->folder_ + "/" + hidden).c_str(),
                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0 && errno != EEXIST) return refuse(errno);
    if (fd >= 0) file->hidden_ = hidden;
  }
  if (fd < 0) return refuse(EEXIST);
  file->fd_ = above_console(fd);
  if (!file->hidden_.empty() && !file->on_signal_.watch(file->hidden_path())) {
    // A path too long to be watched is not made at all.
    return refuse(ENAMETOOLONG);
  }
  if (kind == TargetKind::regular) {
    // Owner and group only where allowed; the mode after them, since a
    // change of owner clears set-id bits.
    (void)::fchown(file->fd_, found.st_uid, found.st_gid);
    (void)::fchmod(file->fd_, found.st_mode & 07777);
  }
  return file;
}

ReplacingFile::~ReplacingFile() {
  if (fd_ >= 0) ::close(fd_);
  if (device_fd_ >= 0) ::close(device_fd_);
  if (!hidden_.empty()) ::unlink(hidden_path().c_str());
  on_signal_.release();
}

bool ReplacingFile::fail(int error) {
  if (error_ == 0) error_ = error != 0 ? error : EIO;
  return false;
}

std::string ReplacingFile::path_to_open() const {
  if (fd_ >= 0 && proc_fd_usable()) return proc_path(fd_);
  if (!hidden_.empty()) return hidden_path();
  return target_;
}

bool ReplacingFile::append(std::span<const std::uint8_t> bytes) {
  const std::array<std::span<const std::uint8_t>, 1> whole = {bytes};
  return append_all(whole);
}

bool ReplacingFile::append_all(std::span<const std::span<const std::uint8_t>> pieces) {
  if (error_ != 0 || closed_) return false;
  if (fd_ < 0) return fail(EBADF);
  std::size_t total = 0;
  for (const auto piece : pieces) total += piece.size();
  if (buffer_.size() + total <= kBufferBytes) {
    if (buffer_.capacity() < kBufferBytes) buffer_.reserve(kBufferBytes);
    for (const auto piece : pieces) buffer_.insert(buffer_.end(), piece.begin(), piece.end());
    return true;
  }
  if (!flush()) return false;
  if (total < kBufferBytes) {
    for (const auto piece : pieces) buffer_.insert(buffer_.end(), piece.begin(), piece.end());
    return true;
  }
  return write_out(pieces);
}

bool ReplacingFile::write_out(std::span<const std::span<const std::uint8_t>> pieces) {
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
  return true;
}

bool ReplacingFile::flush() {
  if (error_ != 0) return false;
  if (buffer_.empty()) return true;
  const std::array<std::span<const std::uint8_t>, 1> held = {std::span(buffer_)};
  const bool wrote = write_out(held);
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

bool ReplacingFile::overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (error_ != 0) return false;
  if (fd_ < 0 || closed_ || offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
    return fail(EINVAL);
  if (!flush()) return false;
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
  return true;
}

bool ReplacingFile::write_out_held() {
  if (closed_) return error_ == 0;
  if (fd_ < 0) return fail(EBADF);
  const bool flushed = flush();
  closed_ = true;
  if (!flushed) return false;
  if (device_fd_ >= 0) {
    if (const int error = copy_whole(fd_, device_fd_); error != 0) return fail(error);
  }
  return true;
}

bool ReplacingFile::complete() {
  if (!write_out_held()) return false;
#ifdef SYNC_FILE_RANGE_WRITE
  // Only starts the writing; a failure shows in the batch's flush.
  if (!device_) ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
  return true;
}

bool ReplacingFile::close() {
  if (closed_) return error_ == 0;
  if (!write_out_held()) return false;
  // A device has no disk to wait for (and /dev/null refuses fsync).
  if (!device_ && ::fsync(fd_) != 0) return fail(errno);
  return true;
}

bool ReplacingFile::take_place() {
  // The new file takes the target's name in one step; an unnamed file gets
  // a hidden name first, held only for that step.
  if (unnamed_) {
    const EndingSignalsHeld held;
    for (int attempt = 0; hidden_.empty() && attempt < kCreateAttempts; ++attempt) {
      const std::string hidden = hidden_name(name_, folder_);
      if (::linkat(AT_FDCWD, proc_path(fd_).c_str(), AT_FDCWD, (folder_ + "/" + hidden).c_str(),
                   AT_SYMLINK_FOLLOW) == 0) {
        hidden_ = hidden;
        on_signal_.watch(hidden_path());
      } else if (errno != EEXIST) {
        return fail(errno);
      }
    }
    if (hidden_.empty()) return fail(EEXIST);
  }
  if (::rename(hidden_path().c_str(), target_.c_str()) != 0) return fail(errno);
  // From here a signal finds nothing left to remove.
  hidden_.clear();
  on_signal_.release();
  return true;
}

bool ReplacingFile::put_in_place() {
  if (!take_place()) return false;
  // The rename's own durability; the file itself is already on the disk.
  sync_folder(folder_);
  return true;
}

bool ReplacingFile::commit() {
  if (committed_) return error_ == 0;
  if (!close()) return false;
  committed_ = true;
  if (device_) return true;
  return put_in_place();
}

bool ReplacingFile::commit_together(std::span<ReplacingFile* const> files) {
  for (ReplacingFile* file : files) {
    if (file->committed_) continue;
    if (file->device_) {
      if (!file->commit()) return false;
    } else if (!file->write_out_held()) {
      return false;
    }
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
  std::vector<std::string> folders;
  bool placed = true;
  for (ReplacingFile* file : files) {
    if (file->committed_) continue;
    file->committed_ = true;
    if (!file->take_place()) {
      placed = false;
      break;
    }
    if (std::find(folders.begin(), folders.end(), file->folder_) == folders.end())
      folders.push_back(file->folder_);
  }
  for (const std::string& folder : folders) sync_folder(folder);
  return placed;
}

}  // namespace zoetra
