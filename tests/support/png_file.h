// PNG pictures for tests, written by libpng's simplified interface from
// pixels in memory, so that the readers under test meet files they did not
// make themselves.
#pragma once

#include <png.h>

#include <cstdint>
#include <vector>

namespace zoetra::testing {

// `pixels` in the layout of `format` (a PNG_FORMAT_ value), rows top-down;
// empty when libpng refuses them.
inline std::vector<std::uint8_t> png_file(int width, int height, std::uint32_t format,
                                          const std::vector<std::uint8_t>& pixels) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = format;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) return {};
  std::vector<std::uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr))
    return {};
  out.resize(size);
  return out;
}

}  // namespace zoetra::testing
