/*
 * Recognises a PNG file and takes its size straight from the leading bytes, with no call to
 * libpng.
 */
#include <algorithm>
#include <cstring>

#include "picture/png_reader.h"

namespace zoetra::picture {

namespace {

constexpr std::size_t kSignatureBytes = sizeof kPngSignature;
// Signature, then the IHDR chunk's length and type, then width and height.
constexpr std::size_t kWidthAt = 16;
constexpr std::size_t kHeightAt = 20;

// Widened before the shift, since a byte of 128 or more would overflow an int at << 24.
std::uint32_t load_be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

}  // namespace

bool is_png(std::span<const std::uint8_t> head) {
  return head.size() >= kSignatureBytes &&
         std::equal(head.begin(), head.begin() + kSignatureBytes, kPngSignature);
}

std::optional<Size> png_size(std::span<const std::uint8_t> head) {
  // The length test comes before memcmp, which reads bytes 12 to 15; 24 bytes are enough.
  if (!is_png(head) || head.size() < kHeightAt + 4 || std::memcmp(head.data() + 12, "IHDR", 4) != 0)
    return std::nullopt;
  const std::uint32_t width = load_be32(head.data() + kWidthAt);
  const std::uint32_t height = load_be32(head.data() + kHeightAt);
  constexpr std::uint32_t kMost = 0x7FFFFFFF;
  // The upper bound keeps the casts to int from turning negative.
  if (width == 0 || height == 0 || width > kMost || height > kMost) return std::nullopt;
  return Size{static_cast<int>(width), static_cast<int>(height)};
}

}  // namespace zoetra::picture
