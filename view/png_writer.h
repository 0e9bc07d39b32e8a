// Streaming 8-bit RGB PNG output over libpng, one row at a time, so that a
// picture never has to be held whole. libpng reports errors by longjmp; every
// call into it is fenced here, so callers see plain results.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "common/pixel.h"
#include "view/error.h"

namespace zoetra::view {

class PngWriter {
 public:
  // Receives the encoded bytes; fails when they could not be stored.
  using Sink = std::function<Status(std::span<const std::uint8_t>)>;

  explicit PngWriter(Sink sink);
  ~PngWriter();
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;

  // After any failure each call fails again with the first error.
  Status begin(std::uint32_t width, std::uint32_t height);
  // A picture of at most 256 colours: rows of indices into `palette`
  // (8-bit RGB triples), a third the size before compression.
  Status begin_indexed(std::uint32_t width, std::uint32_t height,
                       std::span<const std::uint8_t> palette);
  // width * 3 bytes of RGB, or width indices after begin_indexed().
  Status write_row(std::span<const std::uint8_t> row);
  Status end();

 private:
  static void on_error(void* png, const char* message);
  static void on_write(void* png, std::uint8_t* data, std::size_t length);

  Error fail(const std::string& message);
  Error failed() const { return Error{error_}; }

  Sink sink_;
  void* png_ = nullptr;   // png_structp
  void* info_ = nullptr;  // png_infop
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::uint32_t rows_written_ = 0;
  std::size_t row_bytes_ = 0;
  bool failed_ = false;
  bool sink_failed_ = false;
  std::string error_;  // the first failure's message
};

}  // namespace zoetra::view
