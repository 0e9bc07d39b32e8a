// Writes the bundled demo sequence: a ball moving over a colour gradient, as
// 24-bit Targa files FRAME00.TGA .. in the given folder.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "targa/targa_writer.h"
#include "tools/scene.h"

// The sequence is drawn and written one picture at a time, and the first file that can't be
// written ends the run with exit code 1, leaving the earlier files in place.
int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::puts("Usage: zoetra-demo-frames DIR [COUNT]");
    return 1;
  }
  const std::filesystem::path dir = argv[1];
  // For text that isn't a number atoi gives 0, which the range check then rejects.
  const int count = argc == 3 ? std::atoi(argv[2]) : 24;
  // At most 100 frames keeps the highest index at 99, so two digits suffice and the names sort in
  // playing order.
  if (count < 1 || count > 100) {
    std::puts("COUNT must be 1 to 100.");
    return 1;
  }
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "FRAME%02d.TGA", i);
    const auto file =
        zoetra::targa::encode_targa_bgr24(zoetra::scene::kDemo.width, zoetra::scene::kDemo.height,
                                          zoetra::scene::draw(zoetra::scene::kDemo, i, count));
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
    // Flushing pushes out buffered bytes before the test, which also catches a failed open.
    if (!out.flush()) {
      std::printf("Can't write %s.\n", (dir / name).c_str());
      return 1;
    }
  }
  std::printf("Wrote %d frames to %s\n", count, dir.c_str());
  return 0;
}
