// The driver's picture files: reading one Targa picture onto a frame canvas.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/canvas.h"
#include "common/load_status.h"
#include "driver/read_buffer.h"

namespace zoetra::driver {

// A picture file opened for reading; it may be read on another thread than
// the one that opened it. Closed when destroyed. Opened without waiting, and
// only a regular file counts as open: a named pipe or a device put in a
// picture's place is refused instead of blocking the run.
class InputFile {
 public:
  explicit InputFile(const std::string& path);
  ~InputFile();
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  bool is_open() const { return fd_ >= 0; }

  // Reads at most targa::kMaxUsefulFileBytes into `bytes` (reused from load
  // to load), in one call when the file is as long as it claims to be; the
  // first `kept` bytes already hold the start of the file, read before.
  // cannot_open when the file did not open, cannot_allocate or cannot_read.
  LoadStatus read_all(ReadBuffer& bytes, std::size_t kept = 0);

  // Reads on until `room` is full or the file ends; `got` tells how far.
  // cannot_open when the file did not open, or cannot_read.
  LoadStatus read_some(std::span<std::uint8_t> room, std::size_t& got);

 private:
  int fd_;
};

// Reads at most targa::kMaxUsefulFileBytes of `path` into `bytes` (reused
// from load to load). cannot_open, cannot_allocate or cannot_read on failure.
LoadStatus read_picture_file(const std::string& path, ReadBuffer& bytes);

// Reads the file and decodes it onto `canvas`; pixels the picture does not
// cover keep their value.
LoadStatus load_picture(const std::string& path, bool dither, FrameCanvas& canvas,
                        ReadBuffer& buffer);

}  // namespace zoetra::driver
