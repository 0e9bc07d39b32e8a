// One picture file onto the frame canvas, whatever its kind: PNG (known by
// its signature) or Targa. Targa pictures placed as they are keep the Targa
// reader's own drawing; PNG pictures, and every picture that is scaled to
// fit or composed over a background, are drawn row by row as they are read.
// For the 8-bit members, a picture file into a frame of 8-bit components
// (true_colour.h), always row by row.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "common/canvas.h"
#include "common/load_status.h"
#include "picture/draw_options.h"
#include "picture/true_colour.h"
#include "targa/targa.h"

namespace zoetra::picture {

// How the drawing of a picture ended: its load status and, when the Targa
// reader refused it, why. Other readers and the file itself give a status
// alone.
struct Drawn {
  LoadStatus status = LoadStatus::ok;
  targa::Cause refusal = targa::Cause::none;

  constexpr Drawn() = default;
  constexpr Drawn(LoadStatus s) : status(s) {}  // NOLINT: a status alone says no more
  constexpr Drawn(LoadStatus s, targa::Cause why) : status(s), refusal(why) {}
  constexpr Drawn(targa::Outcome outcome)  // NOLINT: the Targa reader's, with its cause
      : status(outcome.status()), refusal(outcome.cause()) {}

  friend constexpr bool operator==(const Drawn&, const Drawn&) = default;
};

constexpr bool failed(const Drawn& drawn) {
  return zoetra::failed(drawn.status);
}

// True when the file that `head` begins is drawn by draw_rows rather than by
// the Targa reader's own decoding.
bool drawn_by_rows(std::span<const std::uint8_t> head, const DrawOptions& options);

// Draws the picture whose file begins with `head`, the rest coming from
// `more` when set. The status is the reader's.
Drawn draw_rows(std::span<const std::uint8_t> head, targa::MoreBytes* more,
                const DrawOptions& options, FrameCanvas& canvas);

// True when a successful draw covers every canvas pixel, so that what the
// canvas held before does not matter.
bool covers_canvas(std::span<const std::uint8_t> head, const DrawOptions& options);

// For a picture that is read but larger than the canvas on a side (up to
// 1024 without --fit), the warning that it is cut: "Warning: 800 x 600 is
// larger than the 640 x 480 canvas: its top-left 640 x 480 is kept; --fit
// scales it."; nullopt for any other picture.
std::optional<std::string> crop_warning(std::span<const std::uint8_t> head,
                                        const DrawOptions& options,
                                        std::string_view fit_option = "--fit");

// For a picture refused for its size, the line that says why, such as
// "(FRAME1.TGA is 1920 x 1080: pictures over 1024 x 1024 are read with
// --fit)", the option named as `fit_option`; nullopt for any other picture.
std::optional<std::string> size_note(std::span<const std::uint8_t> head, std::string_view name,
                                     const DrawOptions& options,
                                     std::string_view fit_option = "--fit");

// The width and height the file that `head` begins gives; nullopt for a
// file that is neither a PNG picture nor a Targa picture of a kind that is
// read.
std::optional<Size> stored_size(std::span<const std::uint8_t> head);

// Draws the picture whose file begins with `head`, the rest coming from
// `more` when set, into `frame` at the canvas size of `options`. The status
// is the reader's; unknown_type for a size that is not read.
Drawn draw_true_colour(std::span<const std::uint8_t> head, targa::MoreBytes* more,
                       const TrueColourOptions& options, TrueColourFrame& frame);

// For a picture that draw_true_colour refuses for its size, the line that
// says why: "(FRAME2.TGA is 320 x 200, and the frames 640 x 480: pictures
// of another size are read with --fit)", or with fit "(FRAME2.TGA is
// 20000 x 100: pictures over 16384 x 16384 are not read)"; nullopt for any
// other picture.
std::optional<std::string> true_colour_size_note(std::span<const std::uint8_t> head,
                                                 std::string_view name,
                                                 const TrueColourOptions& options);

}  // namespace zoetra::picture
