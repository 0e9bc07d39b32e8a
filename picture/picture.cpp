#include "picture/picture.h"

#include <cstdint>
#include <string>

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

namespace {

// The width and height a picture's header claims; 0 x 0 when it does not
// say.
struct ClaimedSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
};
ClaimedSize claimed_size(std::span<const std::uint8_t> head) {
  if (is_png(head)) {
    const PngSize size = png_size(head);
    return {size.width, size.height};
  }
  if (const auto size = targa::header_size(head)) return {size->width, size->height};
  return {};
}

}  // namespace

std::optional<std::string> crop_warning(std::span<const std::uint8_t> head,
                                        const DrawOptions& options) {
  const auto [width, height] = claimed_size(head);
  const bool wide = width > kCanvasWidth;
  const bool tall = height > kCanvasHeight;
  if (options.fit || width > kMaxSide || height > kMaxSide || (!wide && !tall)) return std::nullopt;
  const std::string canvas =
      std::to_string(kCanvasWidth) + " x " + std::to_string(kCanvasHeight) + " canvas";
  std::string warning = "Warning: " + std::to_string(width) + " x " + std::to_string(height);
  if (wide && tall) {
    warning += " is larger than the " + canvas + ": its top-left " + std::to_string(kCanvasWidth) +
               " x " + std::to_string(kCanvasHeight) + " is kept";
  } else if (wide) {
    warning += " is wider than the " + canvas + ": its right part is cut off";
  } else {
    warning += " is taller than the " + canvas + ": its bottom part is cut off";
  }
  return warning + "; --fit scales it.";
}

std::optional<std::string> size_note(std::span<const std::uint8_t> head, std::string_view name,
                                     const DrawOptions& options) {
  const auto [width, height] = claimed_size(head);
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
