/*
 * Reads picture files through a POSIX descriptor into a reusable buffer and decodes them as Targa.
 * The constructor leaves a regular file's descriptor or -1, and the read methods turn -1 into
 * cannot_open, so a failed open shows at the first read. load_picture goes down through
 * read_picture_file, read_all and read_some, and decodes only when the status that comes back is
 * no failure.
 */
#include "driver/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <new>
#include <optional>
#include <utility>

#include "targa/targa.h"

namespace zoetra::driver {

namespace {

constexpr std::size_t kFirstReadBytes = std::size_t{1} << 16;

// The size the file claims (at most what is worth reading), when it claims
// one: a first guess of how much to read, the read loop itself decides where
// the data ends.
std::optional<std::size_t> claimed_size(int fd) {
  struct stat info {};
  // A size of zero counts as no claim, since files such as those under /proc report zero and still
  // hold data.
  if (::fstat(fd, &info) != 0 || info.st_size <= 0) return std::nullopt;
  return std::min(static_cast<std::size_t>(info.st_size), targa::kMaxUsefulFileBytes);
}

}  // namespace

InputFile::InputFile(const std::string& path)
    : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)) {
  struct stat info {};
  // The check uses the open descriptor, not the path, so the file tested is the very one that is
  // read later.
  if (fd_ >= 0 && (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))) {
    ::close(fd_);
    fd_ = -1;
  }
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

InputFile::InputFile(InputFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

LoadStatus InputFile::read_all(ReadBuffer& bytes, std::size_t kept) {
  if (!is_open()) return LoadStatus::cannot_open;
  try {
    const std::optional<std::size_t> claimed = claimed_size(fd_);
    std::size_t filled = kept;
    bytes.resize(std::max<std::size_t>({claimed.value_or(kFirstReadBytes), kept, 1}));
    while (true) {
      if (filled == bytes.size()) {
        // A file as long as it claims is complete without a read that finds
        // its end.
        if (filled == claimed || filled >= targa::kMaxUsefulFileBytes) break;
        // Reached without a claim, or when `kept` exceeds it. Below the limit, a 100,000-byte file
        // fills 65,536 bytes, the buffer doubles to 131,072, and the next pass reads the other
        // 34,464 and stops short.
        bytes.resize(std::min(filled * 2, targa::kMaxUsefulFileBytes));
      }
      std::size_t got = 0;
      const LoadStatus status =
          read_some(std::span(bytes.data() + filled, bytes.size() - filled), got);
      if (failed(status)) return status;
      filled += got;
      // read_some loops over partial reads, so coming back short without a failure can only mean
      // the end.
      if (filled < bytes.size()) break;  // the end of the file
    }
    bytes.resize(std::min(filled, targa::kMaxUsefulFileBytes));
  } catch (const std::bad_alloc&) {
    return LoadStatus::cannot_allocate;
  }
  return LoadStatus::ok;
}

LoadStatus InputFile::read_some(std::span<std::uint8_t> room, std::size_t& got) {
  got = 0;
  if (!is_open()) return LoadStatus::cannot_open;
  while (got < room.size()) {
    const ssize_t n = ::read(fd_, room.data() + got, room.size() - got);
    if (n < 0) {
      // A signal arrived before any byte was read; nothing is lost by asking again.
      if (errno == EINTR) continue;
      return LoadStatus::cannot_read;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return LoadStatus::ok;
}

LoadStatus read_picture_file(const std::string& path, ReadBuffer& bytes) {
  InputFile file(path);
  return file.read_all(bytes);
}

LoadStatus load_picture(const std::string& path, bool dither, FrameCanvas& canvas,
                        ReadBuffer& buffer) {
  const LoadStatus status = read_picture_file(path, buffer);
  if (failed(status)) return status;
  return targa::decode_targa(buffer.bytes(), dither, canvas);
}

}  // namespace zoetra::driver
