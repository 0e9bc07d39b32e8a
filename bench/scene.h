// The benchmark scene: a shaded ball moving over a colour gradient, as
// 640 x 480 blue-green-red pictures, optionally with fresh noise in every
// picture so that nearly every pixel changes from one frame to the next.
#pragma once

#include <cstdint>
#include <vector>

namespace zoetra::bench {

inline constexpr int kSceneWidth = 640;
inline constexpr int kSceneHeight = 480;

// Picture `index` of a loop of `count` pictures; width * height triples, top
// row first.
std::vector<std::uint8_t> draw_scene(int index, int count, bool noisy);

}  // namespace zoetra::bench
