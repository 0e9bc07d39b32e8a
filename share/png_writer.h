// Streaming 8-bit RGB PNG output, one row at a time, so that a picture never
// has to be held whole. libpng writes the container (signature, header,
// palette, chunks and their checksums); the picture's zlib stream is made
// here, band by band: each band of rows is deflated on its own, primed with
// the 32 KB before it as zlib's dictionary and ended on a byte boundary
// (a sync flush), so that the bands join into one stream no larger than a
// single pass makes, and can be deflated on several threads at once; a
// picture of one band goes through libdeflate, in one piece. libpng
// reports errors by longjmp; every call into it is fenced here, so callers
// see plain results.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/pixel.h"
#include "share/fault.h"

namespace zoetra {
template <typename Fault>
class Workers;
}  // namespace zoetra

namespace zoetra::share {

class PngWriter {
 public:
  // Receives the encoded bytes; fails when they could not be stored (the
  // writer then fails as not_stored: why is the sink's to say).
  using Sink = std::function<Status(std::span<const std::uint8_t>)>;

  // With `threads`, bands are deflated on up to that many threads of their
  // own while later rows come in (for one large picture); with none, on the
  // calling thread (for many pictures, each on a thread of its own).
  explicit PngWriter(Sink sink, int threads = 0);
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
  struct Band;  // rows on their way through zlib

  static void on_error(void* png, const char* message);
  static void on_write(void* png, std::uint8_t* data, std::size_t length);

  Fault fail(const std::string& message, Cause cause = Cause::misuse);
  Fault failed() const { return Fault{cause_, error_}; }
  // Hands the rows gathered to zlib; `last` ends the stream.
  Status seal_band(bool last);
  // Writes out the bands done, in order; all of them with `wait`.
  Status emit_bands(bool wait);
  Status write_chunk(const char* type, std::span<const std::uint8_t> data);

  Sink sink_;
  int threads_;
  void* png_ = nullptr;   // png_structp
  void* info_ = nullptr;  // png_infop
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::uint32_t rows_written_ = 0;
  std::size_t row_bytes_ = 0;
  bool indexed_ = false;
  std::size_t band_bytes_ = 0;                  // raw bytes of a full band
  std::vector<std::uint8_t> rows_;              // the band being gathered, filter bytes included
  std::vector<std::uint8_t> window_;            // the raw bytes' last 32 KB before it
  std::vector<std::shared_ptr<Band>> pending_;  // sealed, not yet written, in order
  std::uint32_t adler_ = 1;                     // of the raw bytes written out
  bool header_written_ = false;                 // the zlib stream's two bytes
  bool failed_ = false;
  bool sink_failed_ = false;
  std::string error_;  // the first failure's message
  Cause cause_ = Cause::failed;
  std::unique_ptr<zoetra::Workers<Fault>> workers_;  // joined first: its jobs fill pending_
};

}  // namespace zoetra::share
