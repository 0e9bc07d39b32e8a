#include "view/png_writer.h"

#include <png.h>

#include <array>
#include <csetjmp>

namespace zoetra::view {

namespace {

png_structp as_png(void* p) {
  return static_cast<png_structp>(p);
}
png_infop as_info(void* p) {
  return static_cast<png_infop>(p);
}

}  // namespace

PngWriter::PngWriter(Sink sink) : sink_(std::move(sink)) {}

PngWriter::~PngWriter() {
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

Error PngWriter::fail(const std::string& message) {
  failed_ = true;
  if (error_.empty()) error_ = message;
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
  row_bytes_ = std::size_t{width} * (indexed ? 1 : 3);
  png_ = png_create_write_struct(
      PNG_LIBPNG_VER_STRING, this,
      [](png_structp png, png_const_charp message) { on_error(png, message); },
      [](png_structp, png_const_charp) {});
  if (png_ == nullptr) return fail("cannot set up the PNG encoder");
  info_ = png_create_info_struct(as_png(png_));
  if (info_ == nullptr) return fail("cannot set up the PNG encoder");
  // Nothing with a destructor lives in this frame across the jump.
  if (setjmp(png_jmpbuf(as_png(png_)))) return fail("libpng error");
  png_set_write_fn(
      as_png(png_), this,
      [](png_structp png, png_bytep data, png_size_t length) { on_write(png, data, length); },
      [](png_structp) {});
  // Measured on test patterns, fractals, cellular pictures and the bench
  // scene: rows unfiltered at zlib's level 6 come out no larger than
  // FFmpeg's PNG encoder makes them, at a third of the time libpng's own
  // choice of filter takes (which is smaller on smooth pictures only, and a
  // quarter larger on fractals).
  png_set_filter(as_png(png_), PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(as_png(png_), 6);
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
  if (sink_failed_) return fail("cannot store the PNG data");
  return {};
}

Status PngWriter::write_row(std::span<const std::uint8_t> row) {
  if (failed_) return failed();
  if (png_ == nullptr) return fail("picture not begun");
  if (row.size() != row_bytes_) return fail("row of the wrong length");
  if (rows_written_ == height_) return fail("more rows than the picture holds");
  if (setjmp(png_jmpbuf(as_png(png_)))) return fail("libpng error");
  // libpng does not change the row; its interface just lacks the const.
  png_write_row(as_png(png_), const_cast<png_bytep>(row.data()));
  ++rows_written_;
  if (sink_failed_) return fail("cannot store the PNG data");
  return {};
}

Status PngWriter::end() {
  if (failed_) return failed();
  if (png_ == nullptr) return fail("picture not begun");
  if (rows_written_ != height_) return fail("picture ended before its last row");
  if (setjmp(png_jmpbuf(as_png(png_)))) return fail("libpng error");
  png_write_end(as_png(png_), nullptr);
  if (sink_failed_) return fail("cannot store the PNG data");
  return {};
}

}  // namespace zoetra::view
