// Which palette each frame of a GIF is stored with, and its pixels' indices.
// One palette for the whole animation, so that a later frame can store just
// the rectangle that changed: when the animation has at most 256 colours it
// holds them exactly; otherwise 255 are chosen from the histogram of the
// frames that share it (gif_palette.h), one index being left for
// transparency. A frame of at most 256 colours gets a palette of its own and
// stays exact; it is stored whole, as is the frame after it, whose indices
// mean other colours than the ones before. Pictures of indices (the
// family's 8-bit members) go through one exact palette when all the colours
// their palettes use fit, else as they are with their own palette, stored
// whole when it changed. zoetra-view's export and the web page both map
// their frames here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "anim/frame_image.h"
#include "common/pixel.h"
#include "palette/palette.h"
#include "share/gif_palette.h"

namespace zoetra::share {

using palette::Palette;

class GifColours {
 public:
  GifColours();
  ~GifColours();

  // Sees every shown picture once, before any is mapped.
  void survey(const anim::FrameImage& picture);

  struct Mapped {
    const Palette* palette = nullptr;  // the one the indices are into
    bool own = false;                  // the frame's own palette, not the shared one
    bool whole = false;                // to be stored whole
  };
  // The picture's indices into `indices`, one a pixel; the first call
  // chooses the palettes. Empty `error()` when all is well.
  Mapped map(const anim::FrameImage& picture, std::span<std::uint8_t> indices);
  const std::string& error() const { return error_; }

 private:
  bool choose();
  bool own_palette(std::span<const HiColor> words);
  Mapped map_indexed(const anim::FrameImage& picture, std::span<std::uint8_t> indices);

  static constexpr int kPaletteSpeed = 1;

  HiColorHistogram all_;
  std::unique_ptr<HiColorHistogram> shared_;
  bool palette_ready_ = false;
  bool exact_ = false;
  Palette palette_;
  std::vector<std::uint8_t> lut_;  // 15-bit colour to index in palette_
  bool previous_own_ = false;
  std::vector<std::uint32_t> seen_;  // stamp_ where a colour was seen in this frame
  std::uint32_t stamp_ = 0;
  std::vector<std::uint8_t> local_lut_;
  Palette local_palette_;
  // Keyed by 0xRRGGBB, so that the exact palette goes by increasing value.
  std::map<std::uint32_t, std::uint32_t>
      indexed_colours_;                             // of 8-bit pictures: uses of each colour
  std::map<std::uint32_t, std::uint8_t> index_of_;  // in the exact palette of 8-bit pictures
  std::array<std::uint8_t, 256> frame_lut_{};       // an 8-bit picture's indices to the GIF's
  std::optional<Palette> written_palette_;          // of the last 8-bit picture on its own palette
  std::string error_;
};

}  // namespace zoetra::share
