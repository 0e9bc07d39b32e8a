/*
 * Recognises a PNG file and takes its size straight from the first 24 bytes, with no call into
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

// Most significant byte first: 00 00 02 80 gives 640.
std::uint32_t load_be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

}  // namespace

bool is_png(std::span<const std::uint8_t> head) {
  return head.size() >= kSignatureBytes &&
         std::equal(head.begin(), head.begin() + kSignatureBytes, kPngSignature);
}

PngSize png_size(std::span<const std::uint8_t> head) {
  // The length test comes before memcmp, so bytes 12 to 23 are there to read.
  if (!is_png(head) || head.size() < kHeightAt + 4 || std::memcmp(head.data() + 12, "IHDR", 4) != 0)
    return {};
  return {load_be32(head.data() + kWidthAt), load_be32(head.data() + kHeightAt)};
}

}  // namespace zoetra::picture
