// Writes the bundled demo sequence: a ball moving over a colour gradient, as
// 24-bit Targa files FRAME00.TGA .. in the given folder.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "targa/targa_writer.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr double kPi = 3.14159265358979323846;

std::vector<std::uint8_t> draw_frame(int index, int count) {
  std::vector<std::uint8_t> bgr(static_cast<std::size_t>(kWidth) * kHeight * 3);
  const double t = static_cast<double>(index) / count;
  const double cx = kWidth / 2.0 + 220.0 * std::cos(2 * kPi * t);
  const double cy = kHeight / 2.0 + 150.0 * std::sin(4 * kPi * t);
  constexpr double kRadius = 48.0;
  std::size_t at = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const double dx = x - cx;
      const double dy = y - cy;
      if (dx * dx + dy * dy <= kRadius * kRadius) {
        // Shaded so the ball is not one flat colour.
        const double shade = 1.0 - (dx + dy + 2 * kRadius) / (4 * kRadius) * 0.6;
        bgr[at++] = static_cast<std::uint8_t>(40 * shade);
        bgr[at++] = static_cast<std::uint8_t>(200 * shade);
        bgr[at++] = static_cast<std::uint8_t>(255 * shade);
      } else {
        bgr[at++] = static_cast<std::uint8_t>(255 * y / (kHeight - 1));
        bgr[at++] = static_cast<std::uint8_t>(96);
        bgr[at++] = static_cast<std::uint8_t>(255 * x / (kWidth - 1));
      }
    }
  }
  return bgr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::puts("Usage: zoetra-demo-frames DIR [COUNT]");
    return 1;
  }
  const std::filesystem::path dir = argv[1];
  const int count = argc == 3 ? std::atoi(argv[2]) : 24;
  if (count < 1 || count > 100) {
    std::puts("COUNT must be 1 to 100.");
    return 1;
  }
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "FRAME%02d.TGA", i);
    const auto file = zoetra::targa::encode_targa_bgr24(kWidth, kHeight, draw_frame(i, count));
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    if (!out.flush()) {
      std::printf("Can't write %s.\n", (dir / name).c_str());
      return 1;
    }
  }
  std::printf("Wrote %d frames to %s\n", count, dir.c_str());
  return 0;
}
