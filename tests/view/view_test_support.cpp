#include "view_test_support.h"

#include <png.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string_view>

#include "anim/writer.h"
#include "view/commands.h"

namespace zoetra::view::testing {

namespace {

class MemoryStream : public anim::OutputStream {
 public:
  explicit MemoryStream(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  bool append(std::span<const std::uint8_t> bytes) override {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return true;
  }
  bool overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    if (offset + bytes.size() > bytes_.size()) return false;
    std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
    return true;
  }
  bool close() override { return true; }

 private:
  std::vector<std::uint8_t>& bytes_;
};

Png finish_read(png_image& image, bool began) {
  Png png;
  if (!began) return png;
  image.format = PNG_FORMAT_RGB;
  png.width = image.width;
  png.height = image.height;
  png.rgb.resize(PNG_IMAGE_SIZE(image));
  png.ok = png_image_finish_read(&image, nullptr, png.rgb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return png;
}

}  // namespace

std::unique_ptr<FrameCanvas> blank_canvas() {
  return std::make_unique<FrameCanvas>();
}

std::vector<std::uint8_t> make_animation(const std::vector<const FrameCanvas*>& pictures,
                                         std::uint16_t speed) {
  std::vector<std::uint8_t> bytes;
  MemoryStream stream(bytes);
  anim::AnimationWriter writer(stream, speed);
  writer.write_key_frame(*pictures.front());
  for (std::size_t i = 1; i < pictures.size(); ++i) {
    writer.write_delta_frame(*pictures[i - 1], *pictures[i]);
  }
  writer.write_delta_frame(*pictures.back(), *pictures.front());
  writer.finish();
  return bytes;
}

ScratchDir::ScratchDir() {
  static std::atomic<int> counter{0};
  path_ = std::filesystem::temp_directory_path() /
          ("zoetra-view-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // Tests may have taken permissions away.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

RunResult run(const std::vector<std::string>& args, bool with_progress) {
  std::vector<std::string_view> views(args.begin(), args.end());
  std::ostringstream out, err, progress;
  const Console console{out, err, with_progress ? &progress : nullptr};
  RunResult result;
  result.status = run_view(views, console);
  result.out = out.str();
  result.err = err.str();
  result.progress = progress.str();
  return result;
}

Png read_png(const std::filesystem::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  return finish_read(image, png_image_begin_read_from_file(&image, path.c_str()) != 0);
}

Png read_png(std::span<const std::uint8_t> bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  return finish_read(image,
                     png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) != 0);
}

}  // namespace zoetra::view::testing
