// Writes the moving scene of tools/scene.h as 24-bit Targa pictures:
//   zoetra-demo-frames DIR [COUNT] [--bench] [--noisy]
// The bundled demo sequence by default, COUNT (24 unless given, at most 100)
// pictures FRAME00.TGA .. in the demo's look; with --bench the benchmark
// sequence, COUNT (at most 1000) pictures frame000.tga .. in the
// benchmark's look; with --noisy fresh noise in each.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "targa/targa_writer.h"
#include "tools/files.h"
#include "tools/scene.h"

namespace {

int usage() {
  std::puts("Usage: zoetra-demo-frames DIR [COUNT] [--bench] [--noisy]");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path dir;
  std::string count_text;
  bool bench = false;
  bool noisy = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--bench") {
      bench = true;
    } else if (arg == "--noisy") {
      noisy = true;
    } else if (dir.empty()) {
      dir = arg;
    } else if (count_text.empty()) {
      count_text = arg;
    } else {
      return usage();
    }
  }
  if (dir.empty()) return usage();
  const int most = bench ? 1000 : 100;
  const int count = count_text.empty() ? 24 : std::atoi(count_text.c_str());
  if (count < 1 || count > most) {
    std::printf("COUNT must be 1 to %d.\n", most);
    return 1;
  }
  const zoetra::scene::Look& look = bench ? zoetra::scene::kBench : zoetra::scene::kDemo;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, bench ? "frame%03d.tga" : "FRAME%02d.TGA", i);
    const auto file = zoetra::targa::encode_targa_bgr24(look.picture.width, look.picture.height,
                                                        zoetra::scene::draw(look, i, count, noisy));
    if (!zoetra::testing::write_file(dir / name, file)) {
      std::printf("Cannot write %s.\n", (dir / name).c_str());
      return 1;
    }
  }
  std::printf("Wrote %d frames to %s\n", count, dir.c_str());
  return 0;
}
