#include "driver/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/pending_removal.h"
#include "driver/frame_list.h"

namespace zoetra::driver {

namespace {

// Of the output's own name, in the hidden name; keeps it within NAME_MAX.
constexpr std::size_t kMaxNameInHidden = 160;
constexpr int kCreateAttempts = 100;

std::string hidden_name(const std::string& target, int attempt) {
  const SplitPath split = split_path(target);
  std::string name(split.directory);
  name += '.';
  name += split.name.substr(0, kMaxNameInHidden);
  name += '.';
  name += std::to_string(::getpid());
  name += '-';
  name += std::to_string(attempt);
  name += ".part";
  return name;
}

void sync_folder(const std::string& target) {
  const std::string_view folder = split_path(target).directory;
  const std::string path = folder.empty() ? std::string(".") : std::string(folder);
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // the rename's own durability; the file itself is already on the disk
  ::close(fd);
}

// Should a standard descriptor still be closed (no /dev/null to open at the
// start), the animation must not take its place and receive the console.
int above_console(int fd) {
  if (fd > 2) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return fd;
  ::close(fd);
  return moved;
}

std::unique_ptr<FileOutputStream> open_device(const std::string& path) {
  const int fd = above_console(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (fd < 0) return nullptr;
  struct stat info {};
  // What was a device may have been replaced meanwhile.
  if (::fstat(fd, &info) != 0 || !(S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return nullptr;
  }
  auto stream = FileOutputStream::adopt(fd, false);
  if (!stream) ::close(fd);
  return stream;
}

}  // namespace

std::unique_ptr<OutputFile> OutputFile::create(const OutputTarget& target) {
  if (target.kind == OutputTarget::Kind::device) {
    auto stream = open_device(target.path);
    if (!stream) return nullptr;
    return std::unique_ptr<OutputFile>(new OutputFile(std::move(stream), {}, target.path));
  }
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    const std::string pending = hidden_name(target.path, attempt);
    // Between the creation and the arming a signal would leave the file
    // behind.
    const EndingSignalsHeld held;
    const int created =
        ::open(pending.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (created < 0) {
      if (errno == EEXIST) continue;
      return nullptr;
    }
    const int fd = above_console(created);
    if (target.kind == OutputTarget::Kind::replace) {
      // Owner and group only where allowed; the mode after them, since a
      // change of owner clears set-id bits.
      (void)::fchown(fd, target.owner, target.group);
      (void)::fchmod(fd, target.mode);
    }
    auto stream = FileOutputStream::adopt(fd, true);
    if (!stream) {
      ::close(fd);
      ::unlink(pending.c_str());
      return nullptr;
    }
    std::unique_ptr<OutputFile> output(new OutputFile(std::move(stream), pending, target.path));
    // A path too long to watch is not made at all.
    if (!output->on_signal_.watch(pending)) return nullptr;
    return output;
  }
  return nullptr;
}

OutputFile::~OutputFile() {
  discard();
}

void OutputFile::discard() {
  stream_.reset();  // closes the file if the run ended early
  if (pending_.empty()) return;
  ::unlink(pending_.c_str());
  on_signal_.release();
  pending_.clear();
}

bool OutputFile::commit() {
  if (pending_.empty()) return true;
  if (::rename(pending_.c_str(), target_.c_str()) != 0) return false;
  // From here a signal finds nothing left to remove.
  on_signal_.release();
  pending_.clear();
  sync_folder(target_);
  return true;
}

}  // namespace zoetra::driver
