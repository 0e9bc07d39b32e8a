// The encoders behind export: FFmpeg's libraries for APNG, MP4 and WebM,
// and for GIF and WebP the writers the web page uses too (share/). Each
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
};

// Each picture comes with whether it `repeats` what the one before showed:
// such a frame costs next to nothing, merged into the frame before (GIF,
// WebP, APNG, whose frames have delays of their own) or given again as it
// was (MP4 and WebM, which run at a constant rate).
class FrameEncoder {
 public:
  virtual ~FrameEncoder() = default;
  // GIF sees every shown picture once before encoding, to choose its palette.
  virtual bool wants_survey() const { return false; }
  virtual void survey(const anim::FrameImage&, bool /*repeats*/) {}
  virtual Status add(const anim::FrameImage& picture, const share::ShownFrame& shown,
                     bool repeats) = 0;
  virtual Status finish() = 0;
};

// A side of an MP4 or WebM picture: 4:2:0 takes even ones, so an odd side
// is padded by one line.
using share::padded_side;

// The encoder writes `output`, an empty replacing file, which the caller
// puts in place once the encoder has finished. Messages name the file as
// `settings.shown_as`, never by the fresh file that holds it until then.
Result<std::unique_ptr<FrameEncoder>> make_encoder(const EncodeSettings& settings,
                                                   ReplacingFile& output);

}  // namespace zoetra::view
