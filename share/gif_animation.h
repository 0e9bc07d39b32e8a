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
#include <span>
#include <string>
#include <vector>

#include "common/geometry.h"
#include "palette/palette.h"

struct GifFileType;
struct ColorMapObject;

namespace zoetra::share {

using palette::Palette;

class GifAnimation {
 public:
  // Takes each piece of the file in order; false ends the writing.
  using Sink = std::function<bool(std::span<const std::uint8_t>)>;

  // Frames of width x height indices, each shown with every index repeated
  // `scale` times both ways.
  GifAnimation(int width, int height, int scale, Sink sink);
  ~GifAnimation();
  GifAnimation(const GifAnimation&) = delete;
  GifAnimation& operator=(const GifAnimation&) = delete;

  // A frame of indices into `palette`, shown for `delay` hundredths of a
  // second (0 to 65535); `whole` as GifColours maps it. The first frame's
  // palette becomes the file's global one.
  bool add(std::span<const std::uint8_t> indices, const Palette& palette, bool whole, int delay);
  // Ends the file; false when it could not be, or when no frame came. After
  // a failure every call fails, with the first error.
  bool finish();
  const std::string& error() const { return error_; }
  // Whether the sink refused bytes: its own error says why.
  bool sink_failed() const { return sink_failed_; }

  // The pixels of the output.
  int width() const { return width_ * scale_; }
  int height() const { return height_ * scale_; }

 private:
  // Areas (EdgeRect) are in the frame's own pixels.
  static int write(GifFileType* gif, const std::uint8_t* bytes, int length);
  bool start(const Palette& global);
  bool failed(int code);
  EdgeRect changed(std::span<const std::uint8_t> indices) const;
  int transparent_index(std::span<const std::uint8_t> indices, const Palette& palette,
                        const EdgeRect& area) const;
  static bool sampled_row(int row);
  void row_symbols(int y, const EdgeRect& area, int transparent, int least_run,
                   std::span<const std::uint8_t> indices, std::uint8_t* out) const;
  bool put_pixels(GifFileType* to, std::span<const std::uint8_t> indices, const EdgeRect& area,
                  int transparent, int least_run, bool sample);
  bool trial_size(std::span<const std::uint8_t> indices, const EdgeRect& area,
                  const ColorMapObject* local, int transparent, int least_run, std::size_t& size);
  static int write_trial(GifFileType* gif, const std::uint8_t* bytes, int length);

  int width_;
  int height_;
  int scale_;
  Sink sink_;
  bool sink_failed_ = false;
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
  std::string error_;
};

}  // namespace zoetra::share
