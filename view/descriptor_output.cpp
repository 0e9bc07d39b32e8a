#include "view/descriptor_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace zoetra::view {

namespace {

constexpr std::size_t kBufferBytes = std::size_t{1} << 16;

}  // namespace

DescriptorOutput::DescriptorOutput(int fd) : fd_(fd), buffer_(kBufferBytes) {
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

DescriptorOutput::~DescriptorOutput() {
  if (!finished_) (void)write_held();
}

bool DescriptorOutput::write_all(const char* data, std::size_t size) {
  while (size > 0 && error_ == 0) {
    const ssize_t wrote = ::write(fd_, data, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) {
      error_ = errno;
    } else if (wrote == 0) {
      error_ = ENOSPC;
    } else {
      data += wrote;
      size -= static_cast<std::size_t>(wrote);
    }
  }
  return error_ == 0;
}

bool DescriptorOutput::write_held() {
  const auto held = static_cast<std::size_t>(pptr() - pbase());
  // What failed to go out is dropped: nothing after it may follow it.
  const bool wrote = error_ == 0 && write_all(pbase(), held);
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return wrote;
}

DescriptorOutput::int_type DescriptorOutput::overflow(int_type c) {
  if (!write_held()) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

std::streamsize DescriptorOutput::xsputn(const char* text, std::streamsize count) {
  if (error_ != 0 || count <= 0) return 0;
  const auto size = static_cast<std::size_t>(count);
  if (size <= static_cast<std::size_t>(epptr() - pptr())) {
    std::memcpy(pptr(), text, size);
    pbump(static_cast<int>(count));
    return count;
  }
  // Past the buffer large pieces go out as they are.
  if (!write_held()) return 0;
  if (size >= buffer_.size()) return write_all(text, size) ? count : 0;
  std::memcpy(pptr(), text, size);
  pbump(static_cast<int>(count));
  return count;
}

int DescriptorOutput::sync() {
  return write_held() ? 0 : -1;
}

Status DescriptorOutput::finish() {
  if (!finished_) {
    finished_ = true;
    (void)write_held();
    // A file system may tell of a failed write only at the close (NFS). A
    // descriptor never open has lost nothing that no write found before.
    if (::close(fd_) != 0 && error_ == 0 && errno != EINTR && errno != EBADF) error_ = errno;
  }
  if (error_ == 0) return {};
  return Error{std::string("cannot write to standard output: ") + std::strerror(error_),
               Cause::cannot_write, "-"};
}

}  // namespace zoetra::view
