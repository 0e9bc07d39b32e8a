// An export to a member of the FLIC family: an 8-bit FLC, a 15-bit FLC, an
// FLI or our own 16-bit file, written through the members' own writers
// (anim/flic_writer.h, anim/writer.h). Frames come as a file shows them or
// as a video's pictures (8-bit RGB), one by one, each as often as the
// schedule writes it; the ring frame (our own file's closing frame) is the
// writers' to add at the end. zoetra-view's export and the web page write
// the same bytes through it.
//
// Each frame is brought to the member's size: an FLC's is the frames' own,
// each pixel repeated `scale` times; an FLI (320 x 200 on a 4:3 screen) and our own file (640 x
// 480) fit every other size as the converter's --fit does, the same code (picture/row_painter.h).
// The 8-bit members' colours are the converter's (palette/frame_colours.h): one palette for the
// clip from a first pass over its frames, a palette a frame, or a palette file's; frames of palette
// indices that need no resizing keep their indices and palettes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "anim/frame_image.h"
#include "anim/writer.h"
#include "common/geometry.h"
#include "palette/palette.h"
#include "share/export_plan.h"
#include "share/fault.h"

namespace zoetra::share {

enum class PaletteWay : std::uint8_t {
  kept,   // indexed frames as they are where they need no resizing, else as clip
  clip,   // one palette for the whole clip
  frame,  // each frame its own, stored as the entries that changed
  file,   // the palette of a file, every pixel its nearest entry
};

struct FlicExportSettings {
  ExportFormat format = ExportFormat::flc;
  int depth = 8;  // 15: a 15-bit FLC
  PaletteWay palette = PaletteWay::kept;
  std::optional<palette::Palette> file_palette = std::nullopt;  // PaletteWay::file's
  bool dither = false;
  int width = 0;  // of the frames given
  int height = 0;
  bool indexed = false;  // the frames given hold palette indices
  int scale = 1;
  std::int64_t speed = 0;  // in the member's ticks (Schedule::step)
};

// The size of the member's frames.
Size flic_size(const FlicExportSettings& settings);
// Whether indexed frames keep their indices and palettes.
bool keeps_indices(const FlicExportSettings& settings);

class FlicExport {
 public:
  // Writes to `out`, which must stay while the export lives.
  FlicExport(const FlicExportSettings& settings, anim::OutputStream& out);
  ~FlicExport();
  FlicExport(const FlicExport&) = delete;
  FlicExport& operator=(const FlicExport&) = delete;

  // The clip's palette is chosen from every frame to be written, each seen
  // once through survey() before the first add().
  bool wants_survey() const;
  void survey(const anim::FrameImage& frame);
  // Writes the frame `times` times (at least once).
  Status add(const anim::FrameImage& frame, std::size_t times);
  // Adds the ring frame (our own file's closing frame), writes the header
  // and closes the stream.
  Status finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zoetra::share
