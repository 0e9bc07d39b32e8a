#include "picture/png_reader.h"

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace zoetra::picture {

namespace {

// The most an interlaced picture may take while it is gathered: the memory
// the machine has. A header may claim any size, and a picture larger than
// that could only be paged in and out; below it, an allocation that fails
// is memory running short.
std::size_t most_gathered() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return SIZE_MAX;
  return static_cast<std::size_t>(pages) * static_cast<std::size_t>(page_size);
}

std::uint8_t reduce16(const std::uint8_t* p) {
  const std::uint32_t v = std::uint32_t{p[0]} << 8 | p[1];
  return static_cast<std::uint8_t>((v * 255 + 32767) / 65535);
}

// What the callbacks share. Kept plain: libpng leaves its calls by longjmp
// on an error, past any frame of ours between.
struct Reading {
  RowReceiver* rows = nullptr;
  LoadStatus status = LoadStatus::ok;  // the first failure
  bool have_header = false;
  bool finished = false;
  bool interlaced = false;
  bool sixteen = false;
  int width = 0;
  int height = 0;
  std::size_t row_bytes = 0;
  std::vector<std::uint8_t>* wide = nullptr;  // one row at 8 bits, 4 bytes a pixel
  // An interlaced picture's rows as libpng gives them; left unset, so that
  // only the pages the passes reach are ever touched.
  std::unique_ptr<std::uint8_t[]>* whole = nullptr;
};

void to_wide(const Reading& r, const std::uint8_t* row, std::uint8_t* out) {
  const std::size_t values = static_cast<std::size_t>(r.width) * 4;
  if (r.sixteen) {
    for (std::size_t i = 0; i < values; ++i) out[i] = reduce16(row + 2 * i);
  } else {
    std::memcpy(out, row, values);
  }
}

void deliver(Reading& r, int y, const std::uint8_t* row) {
  to_wide(r, row, r.wide->data());
  r.rows->row(y, *r.wide);
}

// No exception may pass through libpng.
bool make_room(Reading& r) noexcept {
  try {
    r.wide->resize(static_cast<std::size_t>(r.width) * 4);
    if (r.interlaced) {
      if (r.row_bytes * static_cast<std::size_t>(r.height) > most_gathered()) return false;
      r.whole->reset(new std::uint8_t[r.row_bytes * static_cast<std::size_t>(r.height)]);
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void on_error(png_structp png, png_const_charp message) {
  auto* r = static_cast<Reading*>(png_get_progressive_ptr(png));
  if (r != nullptr && !failed(r->status)) {
    // Before the header nothing has been understood as a picture; a chunk
    // that fails its checksum is data damaged on the way, wherever it is.
    const bool checksum = message != nullptr && std::strstr(message, "CRC") != nullptr;
    r->status = r->have_header || checksum ? LoadStatus::cannot_read : LoadStatus::unknown_type;
    if (message != nullptr && std::strstr(message, "memory") != nullptr)
      r->status = LoadStatus::cannot_allocate;
  }
  png_longjmp(png, 1);
}

// libpng only warns of compressed data failing its check, and draws on.
void on_warning(png_structp png, png_const_charp message) {
  auto* r = static_cast<Reading*>(png_get_progressive_ptr(png));
  if (r != nullptr && !failed(r->status) && message != nullptr &&
      std::strstr(message, "ADLER32") != nullptr) {
    r->status = LoadStatus::cannot_read;
  }
}

void on_info(png_structp png, png_infop info) {
  auto* r = static_cast<Reading*>(png_get_progressive_ptr(png));
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int depth = 0;
  int colour = 0;
  int interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
  r->have_header = true;
  PictureShape shape;
  // libpng's own limit keeps both far below what an int holds.
  shape.size = {static_cast<int>(std::min<png_uint_32>(width, 1u << 30)),
                static_cast<int>(std::min<png_uint_32>(height, 1u << 30))};
  shape.alpha =
      (colour & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  shape.true_colour =
      (colour & PNG_COLOR_MASK_COLOR) != 0 && (colour & PNG_COLOR_MASK_PALETTE) == 0;
  r->status = r->rows->begin(shape);
  if (failed(r->status)) png_error(png, "refused");
  r->width = shape.size.width;
  r->height = shape.size.height;
  r->sixteen = depth == 16;
  r->interlaced = interlace != PNG_INTERLACE_NONE;

  // Palette to colours, small grey depths to 8 bits, tRNS to alpha.
  png_set_expand(png);
  png_set_gray_to_rgb(png);
  png_set_bgr(png);
  png_set_filler(png, 0xFFFF, PNG_FILLER_AFTER);
  if (r->interlaced) png_set_interlace_handling(png);
  png_read_update_info(png, info);
  r->row_bytes = png_get_rowbytes(png, info);
  if (!make_room(*r)) {
    r->status = LoadStatus::cannot_allocate;
    png_error(png, "out of memory");
  }
}

void on_row(png_structp png, png_bytep row, png_uint_32 number, int pass) {
  auto* r = static_cast<Reading*>(png_get_progressive_ptr(png));
  if (row == nullptr || number >= static_cast<png_uint_32>(r->height)) return;
  if (!r->interlaced) {
    deliver(*r, static_cast<int>(number), row);
    return;
  }
  (void)pass;
  png_progressive_combine_row(png, r->whole->get() + r->row_bytes * number, row);
}

void on_end(png_structp png, png_infop) {
  auto* r = static_cast<Reading*>(png_get_progressive_ptr(png));
  r->finished = true;
}

// One libpng reading; the objects it needs are made before setjmp, so that
// a longjmp out of libpng skips no destructor.
LoadStatus read_with(png_structp png, png_infop info, Reading& r,
                     std::span<const std::uint8_t> head, targa::MoreBytes* more) {
  std::span<const std::uint8_t> now = head;
  if (setjmp(png_jmpbuf(png))) {
    return failed(r.status) ? r.status : LoadStatus::cannot_read;
  }
  while (!r.finished) {
    if (!now.empty()) {
      png_process_data(png, info, const_cast<png_bytep>(now.data()), now.size());
      if (r.finished) break;
    }
    if (more == nullptr) return LoadStatus::cannot_read;
    now = more->more({});
    if (now.empty()) return LoadStatus::cannot_read;
  }
  return r.status;
}

}  // namespace

LoadStatus read_png_rows(std::span<const std::uint8_t> head, targa::MoreBytes* more,
                         RowReceiver& rows) {
  if (!is_png(head)) return LoadStatus::unknown_type;
  std::vector<std::uint8_t> wide;
  std::unique_ptr<std::uint8_t[]> whole;
  Reading r;
  r.rows = &rows;
  r.wide = &wide;
  r.whole = &whole;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, on_error, on_warning);
  if (png == nullptr) return LoadStatus::cannot_allocate;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return LoadStatus::cannot_allocate;
  }
  // Any size the options allow is checked by the receiver; libpng's own
  // limit would refuse less.
  png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
  png_set_progressive_read_fn(png, &r, on_info, on_row, on_end);
  const LoadStatus status = read_with(png, info, r, head, more);
  if (status == LoadStatus::ok && r.interlaced) {
    for (int y = 0; y < r.height; ++y)
      deliver(r, y, whole.get() + r.row_bytes * static_cast<std::size_t>(y));
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return status;
}

}  // namespace zoetra::picture
