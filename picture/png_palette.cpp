#include "picture/png_palette.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include "picture/png_reader.h"

namespace zoetra::picture {

namespace {

// What the callbacks share. Kept plain: libpng leaves its calls by longjmp
// on an error, past any frame of ours between.
struct Source {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t at = 0;
};

void read_bytes(png_structp png, png_bytep out, png_size_t count) {
  auto* source = static_cast<Source*>(png_get_io_ptr(png));
  if (count > source->size - source->at) png_error(png, "cut short");
  std::memcpy(out, source->data + source->at, count);
  source->at += count;
}

void on_error(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// One libpng reading; `found` is made before setjmp, so that a longjmp out
// of libpng skips no destructor.
void read_with(png_structp png, png_infop info, PngPalette& found) {
  if (setjmp(png_jmpbuf(png))) {
    found.status = PngPalette::Status::damaged;
    found.colours.clear();
    return;
  }
  png_read_info(png, info);
  png_colorp entries = nullptr;
  int count = 0;
  if (png_get_PLTE(png, info, &entries, &count) == 0 || count <= 0) {
    found.status = PngPalette::Status::no_palette;
    return;
  }
  found.colours.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    found.colours.push_back({entries[i].red, entries[i].green, entries[i].blue});
  }
  found.status = PngPalette::Status::ok;
}

}  // namespace

PngPalette read_png_palette(std::span<const std::uint8_t> bytes) {
  PngPalette found;
  if (!is_png(bytes)) return found;
  Source source{bytes.data(), bytes.size(), 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
  if (png == nullptr) return found;
  png_infop info = png_create_info_struct(png);
  if (info != nullptr) {
    png_set_read_fn(png, &source, read_bytes);
    read_with(png, info, found);
  }
  png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  return found;
}

}  // namespace zoetra::picture
