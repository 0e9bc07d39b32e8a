#include "share/png_writer.h"

#include <libdeflate.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <csetjmp>
#include <memory>
#include <mutex>
#include <new>

#include "common/workers.h"

namespace zoetra::share {

namespace {

png_structp as_png(void* p) {
  return static_cast<png_structp>(p);
}
png_infop as_info(void* p) {
  return static_cast<png_infop>(p);
}

// Measured on test patterns, fractals, cellular pictures and the bench
// scene: rows unfiltered at level 6 come out no larger than FFmpeg's PNG
// encoder makes them, at a third of the time libpng's own choice of filter
// takes (which is smaller on smooth pictures only, and a quarter larger on
// fractals); zlib's other strategies and levels were larger on some of
// them. A picture deflated in one piece goes through libdeflate, which
// takes half of zlib's time at the same level for 1 to 14 % fewer bytes;
// bands that join into one stream need zlib's dictionary and sync flush.
// Palette pictures, a third of the bytes, go one level higher: at level 6
// libdeflate made sideways-scrolling bars 65 % larger than zlib did, at 7
// a tenth smaller, in about zlib's time.
constexpr int kLevel = 6;
constexpr int kIndexedLevel = 7;
constexpr std::uint8_t kFilterNone = 0;
constexpr std::size_t kWindow = 32768;  // what deflate may look back on
// A band, raw: large enough that priming each with its dictionary costs
// little (about 6 % more time at 512 KB) and its end a few bytes; small
// enough that the last band, deflated once the last row is in, is soon
// done. Alone, a band holds a picture of up to 1800 x 800 whole.
constexpr std::size_t kSharedBandBytes = std::size_t{512} << 10;
constexpr std::size_t kLoneBandBytes = std::size_t{4} << 20;
// Room before a band's deflate for the stream's header, after it for its
// checksum.
constexpr std::size_t kHeadRoom = 2;
constexpr std::size_t kTailRoom = 4;

// The zlib stream's two leading bytes: deflate with a 32 KB window, no
// dictionary of its own, the level in its two bits and a check sum of 31.
std::array<std::uint8_t, 2> zlib_header(int level) {
  const unsigned flevel = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  unsigned header = 0x7800u | (flevel << 6);
  header += 31 - header % 31;
  return {static_cast<std::uint8_t>(header >> 8), static_cast<std::uint8_t>(header & 0xFF)};
}

void put_be32(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 24);
  at[1] = static_cast<std::uint8_t>(value >> 16);
  at[2] = static_cast<std::uint8_t>(value >> 8);
  at[3] = static_cast<std::uint8_t>(value);
}

}  // namespace

struct PngWriter::Band {
  std::vector<std::uint8_t> raw;     // rows, each after its filter byte
  std::vector<std::uint8_t> window;  // the raw bytes just before
  bool last = false;
  bool indexed = false;

  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
  // kHeadRoom bytes, the raw deflate, then kTailRoom bytes.
  std::vector<std::uint8_t> deflated;
  std::uint32_t adler = 1;
  std::string error;  // empty when deflated
  Cause cause = Cause::failed;

  // A raw deflate (no header, no checksum) that goes on from `window`'s
  // bytes; ended on a byte boundary, so that the next band's deflate
  // follows it, or for the last band with the stream's final block. Done
  // whatever happens, as the writer waits for it: memory running short is
  // the band's error too.
  void deflate_rows() {
    try {
      error = squeeze();
      adler = static_cast<std::uint32_t>(adler32(1, raw.data(), static_cast<uInt>(raw.size())));
    } catch (const std::bad_alloc&) {
      cause = Cause::out_of_memory;
      error = "out of memory";  // short enough to need no allocation
    }
    const std::lock_guard held(lock);
    done = true;
    finished.notify_all();
  }

  std::string squeeze() {
    if (window.empty() && last) return squeeze_whole();
    z_stream z{};
    if (deflateInit2(&z, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      return "cannot set up zlib";
    }
    struct Ended {
      z_stream* z;
      ~Ended() { deflateEnd(z); }
    } ended{&z};
    if (!window.empty() &&
        deflateSetDictionary(&z, window.data(), static_cast<uInt>(window.size())) != Z_OK) {
      return "cannot prime zlib";
    }
    // A sync flush adds at most a few bytes to the bound without one.
    deflated.resize(kHeadRoom + deflateBound(&z, static_cast<uLong>(raw.size())) + 16 + kTailRoom);
    z.next_in = raw.data();
    z.avail_in = static_cast<uInt>(raw.size());
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
      const std::size_t at = kHeadRoom + z.total_out;
      z.next_out = deflated.data() + at;
      z.avail_out = static_cast<uInt>(deflated.size() - kTailRoom - at);
      const int result = deflate(&z, flush);
      if (result == Z_STREAM_END || (!last && result == Z_OK && z.avail_out > 0)) break;
      if (result != Z_OK && result != Z_BUF_ERROR) return "cannot compress the picture";
      deflated.resize(deflated.size() * 2);
    }
    deflated.resize(kHeadRoom + z.total_out + kTailRoom);
    return {};
  }

  // The whole stream in one piece.
  std::string squeeze_whole() {
    struct Free {
      void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
    };
    // One of each level for each thread, kept: its tables take longer to
    // set up than a small picture to deflate.
    thread_local std::array<std::unique_ptr<libdeflate_compressor, Free>, 2> compressors;
    auto& compressor = compressors[indexed ? 1 : 0];
    if (compressor == nullptr) {
      compressor.reset(libdeflate_alloc_compressor(indexed ? kIndexedLevel : kLevel));
    }
    if (compressor == nullptr) return "cannot set up the compressor";
    const std::size_t bound = libdeflate_deflate_compress_bound(compressor.get(), raw.size());
    deflated.resize(kHeadRoom + bound + kTailRoom);
    const std::size_t length = libdeflate_deflate_compress(compressor.get(), raw.data(), raw.size(),
                                                           &deflated[kHeadRoom], bound);
    if (length == 0) return "cannot compress the picture";
    deflated.resize(kHeadRoom + length + kTailRoom);
    return {};
  }
};

PngWriter::PngWriter(Sink sink, int threads) : sink_(std::move(sink)), threads_(threads) {}

PngWriter::~PngWriter() {
  workers_.reset();  // no job of a band outlives the writer
  if (png_ != nullptr) {
    png_structp png = as_png(png_);
    png_infop info = as_info(info_);
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
  }
}

void PngWriter::on_error(void* png, const char* message) {
  auto* self = static_cast<PngWriter*>(png_get_error_ptr(as_png(png)));
  if (self->error_.empty()) self->error_ = message != nullptr ? message : "libpng error";
  png_longjmp(as_png(png), 1);
}

void PngWriter::on_write(void* png, std::uint8_t* data, std::size_t length) {
  auto* self = static_cast<PngWriter*>(png_get_io_ptr(as_png(png)));
  if (self->sink_failed_) return;
  // Nothing may leave this function but by returning: libpng is C.
  try {
    // Why the bytes could not be stored is the sink's to report.
    if (!self->sink_(std::span<const std::uint8_t>(data, length))) self->sink_failed_ = true;
  } catch (...) {
    self->sink_failed_ = true;
  }
}

Fault PngWriter::fail(const std::string& message, Cause cause) {
  failed_ = true;
  if (error_.empty()) {
    error_ = message;
    cause_ = cause;
  }
  return failed();
}

Status PngWriter::begin(std::uint32_t width, std::uint32_t height) {
  return begin_indexed(width, height, {});
}

Status PngWriter::begin_indexed(std::uint32_t width, std::uint32_t height,
                                std::span<const std::uint8_t> palette) {
  if (png_ != nullptr || failed_) return fail("picture already begun");
  if (width == 0 || height == 0) return fail("empty picture");
  if (palette.size() % 3 != 0 || palette.size() > 3 * 256) return fail("palette of the wrong size");
  const bool indexed = !palette.empty();
  width_ = width;
  height_ = height;
  indexed_ = indexed;
  row_bytes_ = std::size_t{width} * (indexed ? 1 : 3);
  png_ = png_create_write_struct(
      PNG_LIBPNG_VER_STRING, this,
      [](png_structp png, png_const_charp message) { on_error(png, message); },
      [](png_structp, png_const_charp) {});
  if (png_ == nullptr) return fail("cannot set up the PNG encoder", Cause::failed);
  info_ = png_create_info_struct(as_png(png_));
  if (info_ == nullptr) return fail("cannot set up the PNG encoder", Cause::failed);
  // Nothing with a destructor lives in this frame across the jump.
  if (setjmp(png_jmpbuf(as_png(png_)))) return fail("libpng error", Cause::failed);
  png_set_write_fn(
      as_png(png_), this,
      [](png_structp png, png_bytep data, png_size_t length) { on_write(png, data, length); },
      [](png_structp) {});
  png_set_IHDR(as_png(png_), as_info(info_), width, height, 8,
               indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (indexed) {
    std::array<png_color, 256> colours{};
    const std::size_t count = palette.size() / 3;
    for (std::size_t i = 0; i < count; ++i) {
      colours[i] = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
    }
    png_set_PLTE(as_png(png_), as_info(info_), colours.data(), static_cast<int>(count));
  }
  png_write_info(as_png(png_), as_info(info_));
  if (sink_failed_) return fail("cannot store the PNG data", Cause::not_stored);

  const std::size_t filtered_row = row_bytes_ + 1;
  const std::size_t band = threads_ > 0 ? kSharedBandBytes : kLoneBandBytes;
  band_bytes_ = std::max<std::size_t>(1, band / filtered_row) * filtered_row;
  rows_.reserve(std::min(band_bytes_, filtered_row * height_));
  workers_ = std::make_unique<zoetra::Workers<Fault>>(threads_,
                                                      Fault{Cause::out_of_memory, "out of memory"});
  return {};
}

Status PngWriter::write_row(std::span<const std::uint8_t> row) {
  if (failed_) return failed();
  if (png_ == nullptr) return fail("picture not begun");
  if (row.size() != row_bytes_) return fail("row of the wrong length");
  if (rows_written_ == height_) return fail("more rows than the picture holds");
  rows_.push_back(kFilterNone);
  rows_.insert(rows_.end(), row.begin(), row.end());
  ++rows_written_;
  // The last band waits for end(), which finishes the stream with it.
  if (rows_.size() >= band_bytes_ && rows_written_ < height_) return seal_band(false);
  return {};
}

Status PngWriter::seal_band(bool last) {
  auto band = std::make_shared<Band>();
  band->last = last;
  band->indexed = indexed_;
  band->window = window_;
  band->raw.swap(rows_);
  rows_.reserve(band_bytes_);
  const std::vector<std::uint8_t>& raw = band->raw;
  const std::size_t kept =
      std::min(kWindow, window_.size() + raw.size()) - std::min(kWindow, raw.size());
  window_.erase(window_.begin(), window_.end() - static_cast<std::ptrdiff_t>(kept));
  window_.insert(window_.end(),
                 raw.end() - static_cast<std::ptrdiff_t>(std::min(kWindow, raw.size())), raw.end());
  pending_.push_back(band);
  // The job reports through its band, so that the writer names the failure.
  if (Status given = workers_->submit([band] {
        band->deflate_rows();
        return Status{};
      });
      !given) {
    return fail(given.error().message, given.error().cause);
  }
  return emit_bands(last);
}

Status PngWriter::emit_bands(bool wait) {
  std::size_t emitted = 0;
  for (; emitted < pending_.size(); ++emitted) {
    Band& band = *pending_[emitted];
    {
      std::unique_lock held(band.lock);
      if (!band.done && !wait) break;
      band.finished.wait(held, [&] { return band.done; });
    }
    if (!band.error.empty()) return fail(band.error, band.cause);
    const std::size_t raw_bytes = band.raw.size();
    adler_ = static_cast<std::uint32_t>(
        adler32_combine(adler_, band.adler, static_cast<z_off_t>(raw_bytes)));
    std::span<std::uint8_t> chunk(band.deflated);
    if (header_written_) {
      chunk = chunk.subspan(kHeadRoom);
    } else {
      const auto header = zlib_header(band.last && band.indexed ? kIndexedLevel : kLevel);
      std::copy(header.begin(), header.end(), chunk.begin());
      header_written_ = true;
    }
    if (band.last) {
      put_be32(&chunk[chunk.size() - kTailRoom], adler_);
    } else {
      chunk = chunk.first(chunk.size() - kTailRoom);
    }
    if (Status written = write_chunk("IDAT", chunk); !written) return written;
    pending_[emitted].reset();  // its memory goes back at once
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(emitted));
  return {};
}

Status PngWriter::write_chunk(const char* type, std::span<const std::uint8_t> data) {
  if (setjmp(png_jmpbuf(as_png(png_)))) return fail("libpng error", Cause::failed);
  png_write_chunk(as_png(png_), reinterpret_cast<png_const_bytep>(type), data.data(), data.size());
  if (sink_failed_) return fail("cannot store the PNG data", Cause::not_stored);
  return {};
}

Status PngWriter::end() {
  if (failed_) return failed();
  if (png_ == nullptr) return fail("picture not begun");
  if (rows_written_ != height_) return fail("picture ended before its last row");
  if (Status sealed = seal_band(true); !sealed) return sealed;
  if (Status written = write_chunk("IEND", {}); !written) return written;
  return {};
}

}  // namespace zoetra::share
