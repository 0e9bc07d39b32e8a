/*
 * Swaps descriptor 2 for a memory file during the object's life and sorts what was written there
 * by line. collect() appends the library's lines to lines_, which allocation_failed() searches,
 * and the rest to others_, which the destructor writes to the real standard error. If the swap
 * fails, both descriptors stay -1 and nothing is held.
 */
#include "view/library_stderr.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string_view>

namespace zoetra::view {

namespace {

// How libx264 begins each line it prints, and its allocator's failure.
constexpr std::string_view kLibraryLine = "x264 [";
constexpr std::string_view kAllocationFailed = "malloc of size";

}  // namespace

LibraryStderr::LibraryStderr() {
  // Text already buffered belongs on the real standard error, so it leaves before the swap.
  std::fflush(stderr);
  held_ = ::memfd_create("library-stderr", MFD_CLOEXEC);
  if (held_ < 0) return;
  saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  if (saved_ < 0 || ::dup2(held_, STDERR_FILENO) < 0) {
    if (saved_ >= 0) ::close(saved_);
    ::close(held_);
    held_ = saved_ = -1;
  }
}

LibraryStderr::~LibraryStderr() {
  if (held_ < 0) return;
  // Pushes buffered text into the memory file while descriptor 2 still leads there, so that
  // collect() can sort it.
  std::fflush(stderr);
  ::dup2(saved_, STDERR_FILENO);
  ::close(saved_);
  collect();
  ::close(held_);
  if (!others_.empty()) {
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, others_.data(), others_.size());
  }
}

void LibraryStderr::collect() {
  if (held_ < 0) return;
  std::string text;
  std::array<char, 4096> chunk{};
  for (;;) {
    // Descriptor 2 is a duplicate of held_ and shares its file position. pread() with an offset of
    // its own leaves that position alone, so later writes still land at the end.
    const ssize_t got = ::pread(held_, chunk.data(), chunk.size(), read_);
    if (got <= 0) break;
    text.append(chunk.data(), static_cast<std::size_t>(got));
    read_ += got;
  }
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string_view line(text.data() + start, end - start);
    (line.starts_with(kLibraryLine) ? lines_ : others_).append(line);
    start = end;
  }
}

bool LibraryStderr::allocation_failed() {
  collect();
  return lines_.find(kAllocationFailed) != std::string::npos;
}

}  // namespace zoetra::view
