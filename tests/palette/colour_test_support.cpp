/*
 * Draws one frame of a scene and repacks its bytes, which come blue first and three to a pixel, as
 * opaque pixels in order.
 */
#include "tests/palette/colour_test_support.h"

#include "tools/scene.h"

namespace zoetra::palette::testing {

std::vector<Rgba> scene_pixels(int index, int count, bool noisy) {
  const std::vector<std::uint8_t> bgr = scene::draw(scene::kBench, index, count, noisy);
  std::vector<Rgba> pixels(bgr.size() / 3);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] = {bgr[3 * i + 2], bgr[3 * i + 1], bgr[3 * i], 255};
  }
  return pixels;
}

}  // namespace zoetra::palette::testing
