// The encoders behind export: FFmpeg's libraries for APNG, MP4 and WebM,
// and for GIF, WebP and the FLIC members the writers the web page uses too
// (share/). Each
// takes the shown frames in order and writes one complete file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "anim/frame_image.h"
#include "common/canvas.h"
#include "common/replacing_file.h"
#include "share/aspect.h"
#include "share/export_plan.h"
#include "share/export_words.h"
#include "share/flic_export.h"
#include "view/error.h"

namespace zoetra::view {

struct EncodeSettings {
  share::ExportFormat format = share::ExportFormat::gif;
  share::Rational time_base;       // of the schedule's ticks
  share::Rational period;          // seconds from one held frame to the next
  std::int64_t last_duration = 0;  // ticks the last frame is shown
  int width = kCanvasWidth;        // of the pictures, before scaling
  int height = kCanvasHeight;
  int scale = 1;
  // GIF, WebP and APNG: the pictures drawn again at this size through the
  // area filter (share/aspect.h), instead of scaled.
  std::optional<Size> stretch;
  share::Rational sample_aspect{1, 1};  // MP4 and WebM: a pixel's width to its height
  int quality = 0;                      // rate factor, for MP4 and WebM
  std::string shown_as;                 // the output as messages name it
  // A failed write's message before its reason: "cannot write 'OUT'", or
  // for standard output the file in TMPDIR it is made in.
  std::string write_failure;
  // The FLIC members (share/flic_export.h): each frame is written
  // duration / step times.
  int depth = 8;
  share::PaletteWay palette = share::PaletteWay::kept;
  std::optional<palette::Palette> file_palette;
  bool dither = false;
  bool indexed = false;  // the frames hold palette indices
  std::int64_t step = 0;
};

class FrameEncoder {
 public:
  virtual ~FrameEncoder() = default;
  // GIF and the FLIC members' clip palette see every shown picture once
  // before encoding, to choose the palette.
  virtual bool wants_survey() const { return false; }
  virtual void survey(const anim::FrameImage&) {}
  virtual Status add(const anim::FrameImage& picture, const share::ShownFrame& shown) = 0;
  // The picture shown before, again (`picture` holds it too): GIF, WebP and
  // APNG lengthen the frame before, MP4 and WebM, which run at a constant
  // rate, encode the frame they hold again without converting it.
  virtual Status repeat(const anim::FrameImage& picture, const share::ShownFrame& shown) {
    return add(picture, shown);
  }
  virtual Status finish() = 0;
};

// Memory an encoder takes for each pixel of its pictures, with the pictures
// it is given: what export makes sure there is before it starts. 0 for the
// FLIC members, whose frames have sizes of their own.
double encoder_bytes_a_pixel(share::ExportFormat format);

// A side of an MP4 or WebM picture: 4:2:0 takes even ones, so an odd side
// is padded by one line.
using share::padded_side;

// The encoder writes `output`, an empty replacing file, which the caller
// puts in place once the encoder has finished. Messages name the file as
// `settings.shown_as`, never by the fresh file that holds it until then.
Result<std::unique_ptr<FrameEncoder>> make_encoder(const EncodeSettings& settings,
                                                   ReplacingFile& output);

}  // namespace zoetra::view
