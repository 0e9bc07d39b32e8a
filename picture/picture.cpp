#include "picture/picture.h"

#include <cstdint>

#include "picture/png_reader.h"
#include "picture/row_painter.h"

namespace zoetra::picture {

bool drawn_by_rows(std::span<const std::uint8_t> head, const DrawOptions& options) {
  return is_png(head) || options.fit || (options.background && targa::has_alpha(head));
}

Drawn draw_rows(std::span<const std::uint8_t> head, targa::MoreBytes* more,
                const DrawOptions& options, FrameCanvas& canvas) {
  RowPainter painter(options, canvas);
  if (is_png(head)) return read_png_rows(head, more, painter);
  return targa::read_targa_rows(head, more, options.fit ? kMaxFitSide : kMaxSide, painter);
}

bool covers_canvas(std::span<const std::uint8_t> head, const DrawOptions& options) {
  if (options.fit) return true;  // the bars are drawn too
  if (is_png(head)) {
    const PngSize size = png_size(head);
    return size.width >= kCanvasWidth && size.height >= kCanvasHeight;
  }
  return targa::covers_canvas(head);
}

std::optional<std::string> size_note(std::span<const std::uint8_t> head, std::string_view name,
                                     const DrawOptions& options) {
  std::int64_t width = 0;
  std::int64_t height = 0;
  if (is_png(head)) {
    const PngSize size = png_size(head);
    width = size.width;
    height = size.height;
  } else if (const auto size = targa::header_size(head)) {
    width = size->width;
    height = size->height;
  }
  const std::int64_t most = options.fit ? kMaxFitSide : kMaxSide;
  if (width < 1 || height < 1 || (width <= most && height <= most)) return std::nullopt;
  std::string note = "(";
  note += name;
  note += " is " + std::to_string(width) + " x " + std::to_string(height);
  note += options.fit ? ": pictures over 16384 x 16384 are not read)"
                      : ": pictures over 1024 x 1024 are read with --fit)";
  return note;
}

}  // namespace zoetra::picture
