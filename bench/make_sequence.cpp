// Writes the benchmark sequence: COUNT 24-bit Targa pictures frame000.tga ..
// in DIR, the benchmark look of tools/scene.h, with `--noisy` fresh noise in each.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "targa/targa_writer.h"
#include "tools/scene.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4 || (argc == 4 && std::string_view(argv[3]) != "--noisy")) {
    std::puts("Usage: zoetra-bench-frames DIR COUNT [--noisy]");
    return 1;
  }
  const std::filesystem::path dir = argv[1];
  // atoi gives 0 for text that is no number, which the range check below then refuses.
  const int count = std::atoi(argv[2]);
  const bool noisy = argc == 4;
  // With at most 1000 pictures the last index is 999, so three digits are enough for every name
  // and the names sort in picture order.
  if (count < 1 || count > 1000) {
    std::puts("COUNT must be 1 to 1000.");
    return 1;
  }
  // With an error code passed in, a failure here does not throw. A directory that could not be
  // made shows up at the first picture, whose stream fails to open and is reported by name.
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  for (int i = 0; i < count; ++i) {
    // The count goes in beside the index, so the picture is drawn as one of a sequence of that
    // length.
    const auto bgr = zoetra::scene::draw(zoetra::scene::kBench, i, count, noisy);
    const auto file = zoetra::targa::encode_targa_bgr24(zoetra::scene::kBench.width,
                                                        zoetra::scene::kBench.height, bgr);
    char name[32];
    std::snprintf(name, sizeof name, "frame%03d.tga", i);
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
    if (!out) {
      std::printf("Cannot write %s\n", (dir / name).c_str());
      return 1;
    }
  }
  return 0;
}
