// A child process for the determinism test: chooses one palette for a few
// noisy frames of the bench scene, maps them with dithering and prints a
// digest of the palette and the indices, then how many threads the process
// has. With --one-processor it first binds itself to one processor.
#include <sched.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "palette/mapper.h"
#include "palette/quantiser.h"
#include "tests/palette/colour_test_support.h"

namespace {

std::uint64_t digest(std::uint64_t hash, std::uint8_t byte) {
  return (hash ^ byte) * 1099511628211ull;
}

int threads() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zoetra::palette;
  if (argc > 1 && std::strcmp(argv[1], "--one-processor") == 0) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 1;
    std::size_t first = 0;
    while (!CPU_ISSET(first, &allowed)) ++first;
    CPU_ZERO(&allowed);
    CPU_SET(first, &allowed);
    if (sched_setaffinity(0, sizeof allowed, &allowed) != 0) return 1;
  }
  constexpr int kFrames = 3;
  ColourSurvey survey;
  for (int f = 0; f < kFrames; ++f) survey.add(testing::scene_pixels(f, kFrames, true), false);
  const auto palette = choose_palette(survey, Choice{});
  if (!palette) return 1;
  std::uint64_t hash = 1469598103934665603ull;
  for (const zoetra::Rgb c : palette->used()) {
    hash = digest(digest(digest(hash, c.red), c.green), c.blue);
  }
  FrameMapper mapper({.dither = true});
  for (int f = 0; f < kFrames; ++f) {
    const auto pixels = testing::scene_pixels(f, kFrames, true);
    std::vector<std::uint8_t> indices(pixels.size());
    mapper.map(*palette, pixels, 640, indices);
    for (const std::uint8_t i : indices) hash = digest(hash, i);
  }
  std::printf("palette of %zu, digest %016llx, threads %d\n", palette->size,
              static_cast<unsigned long long>(hash), threads());
  return 0;
}
