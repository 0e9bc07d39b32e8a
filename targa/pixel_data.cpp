#include "targa/pixel_data.h"

namespace zoetra::targa {

namespace {

// True when the run-length data holds `pixels` pixels in full. A packet only
// needs the pixels that the picture still uses. Far from the end of both the
// data and the picture, a batch of packets needs one check for all of them.
template <std::size_t kBytes>
bool run_length_complete(std::span<const std::uint8_t> data, std::size_t pixels) {
  constexpr std::size_t kBatch = 16;
  constexpr std::size_t kLongestBytes = 1 + (kPacketCountMask + 1u) * kBytes;
  const std::uint8_t* p = data.data();
  const std::uint8_t* const end = p + data.size();
  while (pixels >= kBatch * (kPacketCountMask + 1u) &&
         static_cast<std::size_t>(end - p) >= kBatch * kLongestBytes) {
    for (std::size_t k = 0; k < kBatch; ++k) {
      const unsigned head = *p;
      const std::size_t n = (head & kPacketCountMask) + 1u;
      // A branch, not a select: runs, the usual packets, then step on
      // without waiting for the load of their head byte.
      if (head & kRunPacket) [[likely]] {
        p += 1 + kBytes;
      } else {
        p += 1 + n * kBytes;
      }
      pixels -= n;
    }
  }
  while (pixels > 0) {
    if (p >= end) return false;
    const std::uint8_t head = *p;
    const std::size_t used = std::min<std::size_t>((head & kPacketCountMask) + 1u, pixels);
    const std::size_t bytes = 1 + ((head & kRunPacket) ? kBytes : used * kBytes);
    if (static_cast<std::size_t>(end - p) < bytes) return false;
    p += bytes;
    pixels -= used;
  }
  return true;
}

}  // namespace

bool run_length_complete(ByteCursor in, std::size_t bytes_per_pixel, std::size_t pixels) {
  const std::span<const std::uint8_t> data = *in.take(in.remaining());
  switch (bytes_per_pixel) {
    case 1:
      return run_length_complete<1>(data, pixels);
    case 2:
      return run_length_complete<2>(data, pixels);
    case 3:
      return run_length_complete<3>(data, pixels);
    default:
      return run_length_complete<4>(data, pixels);
  }
}

// The common case, raw 24-bit rows shown left to right without dithering, in
// a form that vectorises where the processor allows it. The clone resolver
// runs before a thread sanitizer's runtime is up, so such builds go without.
#if defined(__x86_64__) && defined(__has_attribute) && !defined(__SANITIZE_THREAD__)
#if __has_attribute(target_clones)
__attribute__((target_clones("avx2", "default")))
#endif
#endif
void truncate_bgr24(const std::uint8_t* __restrict bgr, int count, HiColor* __restrict out) {
  for (int i = 0; i < count; ++i) {
    out[i] = static_cast<HiColor>((bgr[3 * i + 2] >> 3) << 10 | (bgr[3 * i + 1] >> 3) << 5 |
                                  (bgr[3 * i] >> 3));
  }
}

}  // namespace zoetra::targa
