#include "view_test_support.h"

#include <png.h>

#include <string_view>

#include "view/commands.h"

namespace zoetra::view::testing {

namespace {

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

anim::FrameImage picture_of(const FrameCanvas& canvas) {
  anim::FrameImage picture(anim::ImageKind::hicolor, kCanvasWidth, kCanvasHeight);
  std::copy(canvas.pixels.begin(), canvas.pixels.end(), picture.words().begin());
  return picture;
}

std::unique_ptr<FrameCanvas> blank_canvas() {
  return std::make_unique<FrameCanvas>();
}

RunResult run(const std::vector<std::string>& args, bool with_progress) {
  std::vector<std::string_view> views(args.begin(), args.end());
  std::ostringstream out, err, progress;
  const Streams streams{out, err, with_progress ? &progress : nullptr};
  RunResult result;
  result.status = run_view(views, streams);
  result.out = out.str();
  result.err = err.str();
  result.progress = progress.str();
  return result;
}

std::vector<std::string> chunk_kinds_column(const std::string& info) {
  // The rows follow the heads' line, whose last column is "kinds".
  const std::string_view heads = "  changed  kinds\n";
  const std::size_t table = info.find(heads);
  std::vector<std::string> kinds;
  if (table == std::string::npos) return kinds;
  const std::size_t kinds_at = info.rfind('\n', table) + 1;  // the heads line's start
  const std::size_t column = table + heads.size() - 6 - kinds_at;
  for (std::size_t at = table + heads.size(); at < info.size();) {
    const std::size_t end = info.find('\n', at);
    const std::string row = info.substr(at, end - at);
    kinds.push_back(row.size() > column ? row.substr(column) : "");
    at = end + 1;
  }
  return kinds;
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
