#include "driver/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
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

constexpr std::size_t kOutputBufferBytes = std::size_t{1} << 16;
constexpr std::size_t kFirstReadBytes = std::size_t{1} << 16;
// A frame's header and chunks; IOV_MAX is far larger.
constexpr std::size_t kMaxGatheredPieces = 16;
// A file to be flushed at the end has its pages sent to the disk in steps of
// this size while the run goes on, so that the final flush finds little left.
constexpr std::int64_t kWriteBackBytes = std::int64_t{8} << 20;

// The size the file claims (at most what is worth reading), when it claims
// one: a first guess of how much to read, the read loop itself decides where
// the data ends.
std::optional<std::size_t> claimed_size(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_size <= 0) return std::nullopt;
  return std::min(static_cast<std::size_t>(info.st_size), targa::kMaxUsefulFileBytes);
}

}  // namespace

InputFile::InputFile(const std::string& path)
    : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)) {
  struct stat info {};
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
        bytes.resize(std::min(filled * 2, targa::kMaxUsefulFileBytes));
      }
      std::size_t got = 0;
      const LoadStatus status =
          read_some(std::span(bytes.data() + filled, bytes.size() - filled), got);
      if (failed(status)) return status;
      filled += got;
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

std::unique_ptr<FileOutputStream> FileOutputStream::create(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return nullptr;
  // A larger buffer only saves system calls; the default is fine if refused.
  std::setvbuf(file, nullptr, _IOFBF, kOutputBufferBytes);
  return std::unique_ptr<FileOutputStream>(new FileOutputStream(file, false));
}

std::unique_ptr<FileOutputStream> FileOutputStream::adopt(int fd, bool sync) {
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) return nullptr;
  std::setvbuf(file, nullptr, _IOFBF, kOutputBufferBytes);
  return std::unique_ptr<FileOutputStream>(new FileOutputStream(file, sync));
}

FileOutputStream::~FileOutputStream() {
  // Reached without close() only on an early end, whose own message is the
  // one reported; what is still buffered is written out if it can be.
  if (file_ != nullptr) std::fclose(file_);
}

bool FileOutputStream::append(std::span<const std::uint8_t> bytes) {
  const std::array<std::span<const std::uint8_t>, 1> whole = {bytes};
  return append_all(whole);
}

bool FileOutputStream::buffered_append(std::span<const std::uint8_t> bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size();
}

bool FileOutputStream::append_all(std::span<const std::span<const std::uint8_t>> pieces) {
  if (file_ == nullptr) return false;
  std::size_t total = 0;
  for (const auto piece : pieces) total += piece.size();
  if (total < kOutputBufferBytes || pieces.size() > kMaxGatheredPieces) {
    return std::all_of(pieces.begin(), pieces.end(),
                       [this](const auto piece) { return buffered_append(piece); });
  }
  // What the stream holds goes first; the stream then stands at the end of
  // the file, where its next write continues.
  if (std::fflush(file_) != 0) return false;
  std::array<iovec, kMaxGatheredPieces> vectors{};
  std::size_t first = 0;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    // writev takes no const; it only reads.
    vectors[k] = {const_cast<std::uint8_t*>(pieces[k].data()), pieces[k].size()};
  }
  while (first < pieces.size()) {
    const ssize_t wrote =
        ::writev(fileno(file_), vectors.data() + first, static_cast<int>(pieces.size() - first));
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A short write leaves the rest for the next call.
    auto left = static_cast<std::size_t>(wrote);
    while (first < pieces.size() && left >= vectors[first].iov_len)
      left -= vectors[first++].iov_len;
    if (first < pieces.size()) {
      vectors[first].iov_base = static_cast<std::uint8_t*>(vectors[first].iov_base) + left;
      vectors[first].iov_len -= left;
    }
  }
  if (sync_) start_write_back();
  return true;
}

void FileOutputStream::start_write_back() {
#ifdef SYNC_FILE_RANGE_WRITE
  const int fd = fileno(file_);
  const off_t end = ::lseek(fd, 0, SEEK_CUR);
  if (end < 0 || end - write_back_from_ < kWriteBackBytes) return;
  // Only starts the writing; a failure shows in the final flush.
  ::sync_file_range(fd, write_back_from_, end - write_back_from_, SYNC_FILE_RANGE_WRITE);
  write_back_from_ = end;
#endif
}

bool FileOutputStream::overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (file_ == nullptr || offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    return false;
  }
  // Appends continue at the end, so the position goes back there.
  return ::fseeko(file_, static_cast<off_t>(offset), SEEK_SET) == 0 &&
         std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size() &&
         ::fseeko(file_, 0, SEEK_END) == 0;
}

bool FileOutputStream::close() {
  if (file_ == nullptr) return false;
  std::FILE* const file = file_;
  file_ = nullptr;
  bool synced = true;
  if (sync_) synced = std::fflush(file) == 0 && ::fsync(fileno(file)) == 0;
  return std::fclose(file) == 0 && synced;
}

}  // namespace zoetra::driver
