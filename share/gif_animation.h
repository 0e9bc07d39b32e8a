// Animated GIF through giflib, from frames already mapped to palette indices
// (gif_colours.h), handed to a sink as it is made: zoetra-view streams it to
// its file, the web page collects it. Each frame after the first stores just
// the rectangle that changed since the one before, with the pixels that kept
// their index transparent (all of them, long runs only or none: whichever
// compresses smaller), and leaves the picture in place for the next; a
// frame with a palette of its own is stored whole with it. Colour tables are
// no larger than their colours need, which also shortens the codes of every
// frame that uses them. Plays on and on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/geometry.h"
#include "palette/palette.h"
#include "share/fault.h"

struct GifFileType;
struct ColorMapObject;

namespace zoetra::share {

using palette::Palette;

class GifAnimation {
 public:
  // Takes each piece of the file in order; a fault ends the writing, and
  // is the one every later call returns.
  using Sink = std::function<Status(std::span<const std::uint8_t>)>;

  // Frames of width x height indices, each shown with every index repeated
  // `scale` times both ways.
  GifAnimation(int width, int height, int scale, Sink sink);
  ~GifAnimation();
  GifAnimation(const GifAnimation&) = delete;
  GifAnimation& operator=(const GifAnimation&) = delete;

  // A frame of indices into `palette`, shown for `delay` hundredths of a
  // second (0 to 65535); `whole` as GifColours maps it. The first frame's
  // palette becomes the file's global one.
  Status add(std::span<const std::uint8_t> indices, const Palette& palette, bool whole, int delay);
  // The frame before shown `delay` hundredths longer, at no cost: a frame
  // that changes nothing. Each frame is held until its whole delay is
  // known; past 655.35 s it goes on in frames of one unchanged pixel.
  Status extend(std::int64_t delay);
  // Ends the file; a fault when it could not be, or when no frame came.
  // After a failure every call returns the first fault.
  Status finish();

  // The pixels of the output.
  int width() const { return width_ * scale_; }
  int height() const { return height_ * scale_; }

 private:
  // Areas (EdgeRect) are in the frame's own pixels.
  static int write(GifFileType* gif, const std::uint8_t* bytes, int length);
  Status start(const Palette& global);
  // The frame as the file stores it, into the bytes held while `holding_`.
  Status put_frame(std::span<const std::uint8_t> indices, const Palette& palette, bool whole,
                   int delay);
  // The frame held, its delay set, to the sink.
  Status flush_held();
  // The first fault, kept: every later call returns it.
  Fault fail(Fault fault);
  // giflib's failure `code`, or the sink's when it refused bytes.
  Fault failed(int code);
  EdgeRect changed(std::span<const std::uint8_t> indices) const;
  int transparent_index(std::span<const std::uint8_t> indices, const Palette& palette,
                        const EdgeRect& area) const;
  static bool sampled_row(int row);
  void row_symbols(int y, const EdgeRect& area, int transparent, int least_run,
                   std::span<const std::uint8_t> indices, std::uint8_t* out) const;
  Status put_pixels(GifFileType* to, std::span<const std::uint8_t> indices, const EdgeRect& area,
                    int transparent, int least_run, bool sample);
  Status trial_size(std::span<const std::uint8_t> indices, const EdgeRect& area,
                    const ColorMapObject* local, int transparent, int least_run, std::size_t& size);
  static int write_trial(GifFileType* gif, const std::uint8_t* bytes, int length);

  int width_;
  int height_;
  int scale_;
  Sink sink_;
  GifFileType* gif_ = nullptr;
  GifFileType* trial_ = nullptr;  // compresses samples of a frame the ways it could go
  std::size_t trial_written_ = 0;
  std::vector<std::uint8_t> previous_;  // the indices on show
  std::vector<std::uint8_t> line_;      // one output row
  std::vector<std::uint8_t> symbols_;   // and before scaling
  int least_run_ = 1;                   // unchanged pixels go transparent in runs of this many
  int probe_interval_;                  // frames from the last try of each way to the next
  int frames_to_probe_ = 0;
  Palette global_;
  bool holding_ = false;            // giflib's bytes go to held_, not the sink
  std::vector<std::uint8_t> held_;  // the last frame, its delay not yet known
  std::int64_t held_delay_ = 0;     // hundredths
  std::optional<Fault> fault_;
};

}  // namespace zoetra::share
