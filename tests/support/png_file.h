// PNG pictures for tests, written by libpng's simplified interface from
// pixels in memory, so that the readers under test meet files they did not
// make themselves, and read back by it, so that the writers under test are
// judged by a reader they are not.
#pragma once

#include <png.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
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

struct Png {
  bool ok = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;  // 8-bit triples, top row first

  std::array<std::uint8_t, 3> at(std::uint32_t x, std::uint32_t y) const {
    const std::size_t i = (std::size_t{y} * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

inline Png finish_png_read(png_image& image, bool began) {
  Png png;
  if (!began) return png;
  image.format = PNG_FORMAT_RGB;
  png.width = image.width;
  png.height = image.height;
  png.rgb.resize(PNG_IMAGE_SIZE(image));
  png.ok = png_image_finish_read(&image, nullptr, png.rgb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return png;
}

inline Png read_png(const std::filesystem::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  return finish_png_read(image, png_image_begin_read_from_file(&image, path.c_str()) != 0);
}

inline Png read_png(std::span<const std::uint8_t> bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  return finish_png_read(image,
                         png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) != 0);
}

}  // namespace zoetra::testing
