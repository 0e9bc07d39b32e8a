/*
 * Connects a run to the real disk and processors, and supplies the loops that read a picture to
 * its end. ThisMachine opens pictures as DiskPicture and the output as DiskAnimation, each owning
 * its file. read_all sizes the buffer and calls read_fully, which repeats read_some until the room
 * is full or the picture ends, so both work on a disk or memory picture alike. Reading moves a
 * picture's position forward and nothing here moves it back, so each picture is read once from
 * start to end.
 */
#include "driver/machine.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>
#include <utility>

#include "common/replacing_file.h"
#include "targa/targa.h"

namespace zoetra::driver {

namespace {

// The first buffer size for a picture that claims no size; read_all doubles it from there.
constexpr std::size_t kFirstReadBytes = std::size_t{1} << 16;

// Owns the descriptor it is given and closes it on destruction. Copying is deleted because a
// second owner would close the same descriptor again.
class DiskPicture final : public PictureFile {
 public:
  explicit DiskPicture(int fd) : fd_(fd) {}
  ~DiskPicture() override { ::close(fd_); }
  DiskPicture(const DiskPicture&) = delete;
  DiskPicture& operator=(const DiskPicture&) = delete;

  LoadStatus read_some(std::span<std::uint8_t> room, std::size_t& got) override {
    got = 0;
    while (true) {
      const ssize_t n = ::read(fd_, room.data(), room.size());
      if (n >= 0) {
        got = static_cast<std::size_t>(n);
        return LoadStatus::ok;
      }
      // A signal that interrupts the read before any byte arrives is no failure, so the read is
      // tried again.
      if (errno != EINTR) return LoadStatus::cannot_read;
    }
  }

  std::optional<std::uint64_t> size() const override {
    struct stat info {};
    // A size of zero counts as no claim, since some file systems report zero for files that do
    // have content; the reads then find the end.
    if (::fstat(fd_, &info) != 0 || info.st_size <= 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
  }

 private:
  int fd_;
};

class MemoryPicture final : public PictureFile {
 public:
  explicit MemoryPicture(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  LoadStatus read_some(std::span<std::uint8_t> room, std::size_t& got) override {
    // at_ never passes the size of bytes_, so the subtraction cannot wrap; at the end it gives 0,
    // which callers take as the end of the picture.
    got = std::min(room.size(), bytes_.size() - at_);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), got, room.begin());
    at_ += got;
    return LoadStatus::ok;
  }
  std::optional<std::uint64_t> size() const override { return bytes_.size(); }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

// Adapts ReplacingFile to the writer's stream interface, reducing each result to true or false;
// the reason for a failure is not passed on.
class DiskAnimation final : public AnimationFile {
 public:
  explicit DiskAnimation(std::unique_ptr<ReplacingFile> file) : file_(std::move(file)) {}
  bool append(std::span<const std::uint8_t> bytes) override { return file_->append(bytes).ok(); }
  bool append_all(std::span<const std::span<const std::uint8_t>> pieces) override {
    return file_->append_all(pieces).ok();
  }
  bool overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    return file_->overwrite(offset, bytes).ok();
  }
  bool close() override { return file_->close().ok(); }
  bool commit() override { return file_->commit().ok(); }

 private:
  std::unique_ptr<ReplacingFile> file_;
};

// The processors this process may run on, which a CPU affinity mask (taskset,
// a container's CPU set) can make fewer than the machine has.
unsigned usable_processors() {
#ifdef CPU_COUNT
  cpu_set_t set;
  // The call can fail, for instance when the kernel's mask is larger than cpu_set_t; the count
  // then comes from the standard library, which may answer 0 for unknown.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
#endif
  return std::thread::hardware_concurrency();
}

// Threads running or ready to run right now on the whole machine, this one
// included; 0 when the system does not tell.
unsigned runnable_now() {
  std::FILE* const stat = std::fopen("/proc/stat", "re");
  if (stat == nullptr) return 0;
  unsigned runnable = 0;
  char line[256];
  while (std::fgets(line, sizeof line, stat) != nullptr) {
    // A line longer than the buffer arrives in pieces, which does no harm: only text that starts
    // with the label and a number ends the search.
    if (std::sscanf(line, "procs_running %u", &runnable) == 1) break;
  }
  std::fclose(stat);
  return runnable;
}

// What a name that the search found as a regular file has become since.
std::string not_a_picture_note(const std::string& name, mode_t mode) {
  const char* kind = S_ISDIR(mode)                    ? "a folder"
                     : S_ISFIFO(mode)                 ? "a named pipe"
                     : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                     : S_ISSOCK(mode)                 ? "a socket"
                                                      : "no regular file";
  return joined("(", name, " is ", kind, ", not a picture)");
}

class ThisMachine final : public Machine {
 public:
  Result<std::unique_ptr<PictureFile>> open(const std::string& name) override {
    // Opened without waiting, so that a named pipe is refused below rather
    // than waited on.
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
      Error error = open_error(name, errno);
      struct stat link {};
      // open follows links, so a missing target and a missing name both give ENOENT. lstat looks
      // at the link itself and tells the two apart.
      if (errno == ENOENT && ::lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        error.note = joined("(", name, " is a symbolic link that leads nowhere)");
      }
      return error;
    }
    struct stat info {};
    // The check uses the open descriptor rather than the name, so it describes the very file that
    // will be read even if the name changes meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      Error error = open_error(name, ENOENT);
      error.note = not_a_picture_note(name, info.st_mode);
      return error;
    }
    // Until the DiskPicture exists nothing owns fd, so a failed allocation has to close it here.
    try {
      return std::unique_ptr<PictureFile>(std::make_unique<DiskPicture>(fd));
    } catch (const std::bad_alloc&) {
      ::close(fd);
      return open_error(name, ENOMEM);
    }
  }

  Result<std::unique_ptr<AnimationFile>> create_output(const OutputTarget& target) override {
    // The plan has already followed the output's links.
    auto file = ReplacingFile::create(target.path, Links::follow);
    if (!file) {
      const OutputFault& fault = file.error();
      // An error number is passed on only for a system failure; for other causes it is 0 and the
      // note alone carries the reason.
      return Error{.cause = Cause::cannot_create,
                   .note = joined("(", fault.reason(), ")"),
                   .system_error = fault.cause == OutputCause::system ? fault.error_number : 0};
    }
    return std::unique_ptr<AnimationFile>(std::make_unique<DiskAnimation>(std::move(*file)));
  }

  unsigned free_processors() override {
    const unsigned processors = usable_processors();
    // Processors that other work keeps busy now would only make the threads
    // wait for them, each time one hands a frame to another.
    const unsigned runnable = runnable_now();
    // The count includes this thread, which is taken off. With 8 usable processors and 3 runnable
    // threads, 2 are others and 6 are free.
    const unsigned others = runnable > 0 ? runnable - 1 : 0;
    // Compared before subtracting because unsigned values would wrap on a busy machine; the result
    // can be 0, which the caller must allow for.
    return processors > others ? processors - others : 0;
  }
};

}  // namespace

std::unique_ptr<PictureFile> picture_in_memory(std::vector<std::uint8_t> bytes) {
  return std::make_unique<MemoryPicture>(std::move(bytes));
}

// A short read is not the end; only a read of no bytes is. On failure got still tells how many
// bytes earlier reads delivered.
LoadStatus read_fully(PictureFile& file, std::span<std::uint8_t> room, std::size_t& got) {
  got = 0;
  while (got < room.size()) {
    std::size_t more = 0;
    if (const LoadStatus status = file.read_some(room.subspan(got), more); failed(status)) {
      return status;
    }
    if (more == 0) break;
    got += more;
  }
  return LoadStatus::ok;
}

LoadStatus read_all(PictureFile& file, ReadBuffer& bytes, std::size_t kept) {
  try {
    std::optional<std::size_t> claimed;
    if (const auto size = file.size()) {
      claimed =
          static_cast<std::size_t>(std::min<std::uint64_t>(*size, targa::kMaxUsefulFileBytes));
    }
    std::size_t filled = kept;
    // At least one byte of room is made, so an empty picture still gets a read that finds its end.
    // kept counts too, so that the start already read is not cut off.
    bytes.resize(std::max<std::size_t>({claimed.value_or(kFirstReadBytes), kept, 1}));
    while (true) {
      if (filled == bytes.size()) {
        // A picture as long as it claims is complete without a read that
        // finds its end.
        if (filled == claimed || filled >= targa::kMaxUsefulFileBytes) break;
        // Reached when the buffer is full but the size was unknown or does not match. Without a
        // claim it grows from 65536 to 131072 bytes and so on, up to the limit.
        bytes.resize(std::min(filled * 2, targa::kMaxUsefulFileBytes));
      }
      std::size_t got = 0;
      const LoadStatus status =
          read_fully(file, std::span(bytes.data() + filled, bytes.size() - filled), got);
      if (failed(status)) return status;
      filled += got;
      if (filled < bytes.size()) break;  // the end of the picture
    }
    // Drops the unused room, so the buffer's size is the number of picture bytes it holds.
    bytes.resize(std::min(filled, targa::kMaxUsefulFileBytes));
  } catch (const std::bad_alloc&) {
    return LoadStatus::cannot_allocate;
  }
  return LoadStatus::ok;
}

Machine& this_machine() {
  // Built on the first call and shared by all callers; it has no data members, so they share no
  // state through it.
  static ThisMachine machine;
  return machine;
}

}  // namespace zoetra::driver
