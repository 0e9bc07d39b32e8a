// The contact sheet: every frame of an animation as a thumbnail, 1/scale of
// the picture on each side (box-averaged; at an aspect that stretches it,
// through the area filter in linear light), numbered from 0 beneath with a tiny
// built-in digit font, laid out in rows on a dark background.
//
// The sheet is drawn one row of thumbnails at a time and streamed to the PNG
// encoder, so memory stays at one band (two while thumbnails are drawn on
// threads) whatever the frame count; the sheet's sides are capped all the
// same, since few programs can show a bigger one.
#pragma once

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "anim/frame_image.h"
#include "common/canvas.h"
#include "share/aspect.h"
#include "share/png_writer.h"
#include "view/error.h"
#include "view/threads.h"

namespace zoetra::view {

inline constexpr int kDefaultScale = 4;
inline constexpr int kMaxScale = 160;  // thumbnails of 4 x 3 pixels
inline constexpr std::int64_t kMaxSheetSide = 16384;
inline constexpr int kSheetMargin = 4;
inline constexpr int kSheetGap = 4;

struct SheetLayout {
  std::size_t frames = 0;
  int picture_width = kCanvasWidth;  // of the frames drawn
  int picture_height = kCanvasHeight;
  // The picture at its aspect (share/aspect.h); thumbnails of another size
  // than the picture's go through the area filter.
  Size shown{kCanvasWidth, kCanvasHeight};
  int scale = kDefaultScale;
  int columns = 0;
  int rows = 0;
  int thumb_width = 0;
  int thumb_height = 0;
  int font_scale = 1;  // each font dot is font_scale x font_scale pixels
  int label_height = 0;
  int cell_width = 0;  // the thumbnail, or the label when that is wider
  int cell_height = 0;
  int width = 0;
  int height = 0;
};

// Lays out `frames` thumbnails at `scale` (1..kMaxScale) in `columns`
// columns (0: choose a roughly square sheet; more columns than frames are cut
// to the frame count). Fails, with a way out, when the sheet would exceed
// kMaxSheetSide on a side.
Result<SheetLayout> plan_sheet(std::size_t frames, int scale, int columns,
                               int picture_width = kCanvasWidth, int picture_height = kCanvasHeight,
                               share::Aspect aspect = share::Aspect::square);

// Draws the sheet frame by frame into `png`, which it begins and ends.
class SheetRenderer {
 public:
  SheetRenderer(const SheetLayout& layout, share::PngWriter& png);

  Status begin();
  // Frames must come in order, from 0 to layout.frames - 1.
  Status add_frame(const anim::FrameImage& picture);
  Status end();

 private:
  // One row of cells, full sheet width.
  struct Band {
    std::vector<std::uint8_t> pixels;
    std::mutex lock;
    std::condition_variable drawn;
    int drawing = 0;  // thumbnails not yet drawn into it
  };

  Status write_background_rows(int count);
  // The picture's thumbnail to a thread of its own, a copy of the picture with it.
  Status give_thumbnail(const anim::FrameImage& picture, int thumb_x, Band& band,
                        const std::function<void()>& drawn_one);
  // The oldest row of cells not yet written, once its thumbnails are drawn.
  Status flush_band();

  SheetLayout layout_;
  share::PngWriter& png_;
  // Thumbnails go on being drawn into one while the other waits for its
  // last and goes to the writer; drawn on the calling thread, into the
  // first alone.
  std::array<Band, 2> bands_;
  std::size_t bands_in_use_ = 2;
  std::vector<std::uint8_t> blank_row_;
  std::size_t next_frame_ = 0;
  int rows_flushed_ = 0;
  // Copies of frames for the thumbnail threads, kept for the frames after:
  // copied into again, a picture of the same size allocates nothing.
  std::mutex spares_lock_;
  std::vector<std::shared_ptr<anim::FrameImage>> spares_;
  // Joined before the bands they draw in and the spares go. None for
  // pictures too large for their copies: the thumbnails are drawn from the
  // walk's own picture then.
  Workers thumbnails_;
};

}  // namespace zoetra::view
