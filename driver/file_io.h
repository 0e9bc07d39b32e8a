// The driver's files: reading one Targa picture onto a frame canvas, and the
// animation file as an output stream for the writer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "anim/writer.h"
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

// A file written through a stdio stream. Every write, seek and close is
// checked, so a full disk is reported instead of leaving a short file
// unnoticed; what was written before stays.
class FileOutputStream final : public anim::OutputStream {
 public:
  // Creates (or empties) the file; nullptr when it cannot be opened.
  static std::unique_ptr<FileOutputStream> create(const std::string& path);
  // Takes over an open descriptor. With `sync`, close() also waits until the
  // file is on the disk, and reports a failure to get it there.
  static std::unique_ptr<FileOutputStream> adopt(int fd, bool sync);

  ~FileOutputStream() override;
  FileOutputStream(const FileOutputStream&) = delete;
  FileOutputStream& operator=(const FileOutputStream&) = delete;

  // Large frames go out in one system call, past the stream's buffer, whether
  // given whole or in pieces: a frame then reaches the disk (or fails to) in
  // the same call however it was encoded.
  bool append(std::span<const std::uint8_t> bytes) override;
  bool append_all(std::span<const std::span<const std::uint8_t>> pieces) override;
  bool overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;
  bool close() override;

 private:
  FileOutputStream(std::FILE* file, bool sync) : file_(file), sync_(sync) {}
  bool buffered_append(std::span<const std::uint8_t> bytes);
  void start_write_back();
  std::FILE* file_;
  bool sync_;
  std::int64_t write_back_from_ = 0;
};

}  // namespace zoetra::driver
