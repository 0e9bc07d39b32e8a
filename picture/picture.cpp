/*
 * Sends a picture file to its reader by its first bytes: the PNG signature leads to the PNG
 * reader, anything else to the Targa reader, and both hand their rows to a RowPainter made for
 * that one call. The size questions and messages around a draw read only `head`, so they decode no
 * pixels. They repeat the limits the painter applies in begin(), and the two must change together.
 * Nothing is kept between calls.
 */
#include "picture/picture.h"

#include <cstdint>
#include <string>

#include "picture/png_reader.h"
#include "picture/row_painter.h"

namespace zoetra::picture {

// A background alone does not bring a Targa picture here: without alpha there is nothing to
// compose over it.
bool drawn_by_rows(std::span<const std::uint8_t> head, const DrawOptions& options) {
  return is_png(head) || options.fit || (options.background && targa::has_alpha(head));
}

Drawn draw_rows(std::span<const std::uint8_t> head, targa::MoreBytes* more,
                const DrawOptions& options, FrameCanvas& canvas) {
  RowPainter painter(options, canvas);
  if (is_png(head)) return read_png_rows(head, more, painter);
  // The limit is the one RowPainter::begin applies through size_accepted.
  return targa::read_targa_rows(head, more, options.fit ? kMaxFitSide : kMaxSide, painter);
}

bool covers_canvas(std::span<const std::uint8_t> head, const DrawOptions& options) {
  if (options.fit) return true;  // the bars are drawn too
  if (is_png(head)) {
    // Both sides must reach the canvas's. A size that cannot be read answers false, so the old
    // contents still count.
    const std::optional<Size> size = png_size(head);
    return size && size->width >= kCanvasWidth && size->height >= kCanvasHeight;
  }
  return targa::covers_canvas(head);
}

std::optional<Size> stored_size(std::span<const std::uint8_t> head) {
  if (is_png(head)) return png_size(head);
  return targa::header_size(head);
}

std::optional<std::string> crop_warning(std::span<const std::uint8_t> head,
                                        const DrawOptions& options, std::string_view fit_option) {
  const std::optional<Size> size = stored_size(head);
  if (!size || options.fit) return std::nullopt;
  const auto [width, height] = *size;
  const bool wide = width > kCanvasWidth;
  const bool tall = height > kCanvasHeight;
  // Beyond kMaxSide the picture is refused, not cut, and size_note speaks instead: 1024 x 768 gets
  // this warning, 1025 x 768 does not.
  if (width > kMaxSide || height > kMaxSide || (!wide && !tall)) return std::nullopt;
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
  return warning.append("; ").append(fit_option).append(" scales it.");
}

std::optional<std::string> size_note(std::span<const std::uint8_t> head, std::string_view name,
                                     const DrawOptions& options, std::string_view fit_option) {
  const std::optional<Size> size = stored_size(head);
  // A missing size becomes 0 and leaves by the same test as a side below 1.
  const long width = size ? size->width : 0;
  const long height = size ? size->height : 0;
  const long most = options.fit ? kMaxFitSide : kMaxSide;
  if (width < 1 || height < 1 || (width <= most && height <= most)) return std::nullopt;
  std::string note = "(";
  note += name;
  note += " is " + std::to_string(width) + " x " + std::to_string(height);
  // The limits are spelled out in these texts and do not follow kMaxFitSide and kMaxSide by
  // themselves.
  note += options.fit
              ? ": pictures over 16384 x 16384 are not read)"
              : ": pictures over 1024 x 1024 are read with " + std::string(fit_option) + ")";
  return note;
}

Drawn draw_true_colour(std::span<const std::uint8_t> head, targa::MoreBytes* more,
                       const TrueColourOptions& options, TrueColourFrame& frame) {
  RowPainter painter(options, frame);
  if (is_png(head)) return read_png_rows(head, more, painter);
  // The larger limit holds even without fit, because begin_frame then asks for exactly the
  // canvas's size, which may exceed kMaxSide.
  return targa::read_targa_rows(head, more, kMaxFitSide, painter);
}

std::optional<std::string> true_colour_size_note(std::span<const std::uint8_t> head,
                                                 std::string_view name,
                                                 const TrueColourOptions& options) {
  const std::optional<Size> size = stored_size(head);
  if (!size || size->width < 1 || size->height < 1) return std::nullopt;
  // Appended piece by piece, not added up: GCC 12 -Wrestrict.
  const auto both = [](std::string& text, int width, int height) {
    text.append(std::to_string(width)).append(" x ").append(std::to_string(height));
  };
  std::string note("(");
  note.append(name).append(" is ");
  both(note, size->width, size->height);
  // Tested before the fit option: such a picture is refused even when scaled, so the note must not
  // suggest --fit.
  if (!size_accepted(size->width, size->height, true)) {
    return note.append(": pictures over 16384 x 16384 are not read)");
  }
  // The same condition as in begin_frame: with fit any accepted size is drawn, without it only the
  // canvas's own.
  if (options.fit ||
      (size->width == options.canvas.width && size->height == options.canvas.height)) {
    return std::nullopt;
  }
  note.append(", and the frames ");
  both(note, options.canvas.width, options.canvas.height);
  return note.append(": pictures of another size are read with --fit)");
}

}  // namespace zoetra::picture
