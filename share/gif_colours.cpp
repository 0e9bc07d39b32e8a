#include "share/gif_colours.h"

namespace zoetra::share {

namespace {

constexpr std::size_t kColours = std::size_t{1} << 15;
constexpr HiColor kColourBits = 0x7FFF;  // bit 15 shows nowhere

}  // namespace

GifColours::GifColours() = default;
GifColours::~GifColours() = default;

// Counts the colours of all frames, to see whether one exact palette holds
// them, and apart those of the frames that will share the chosen palette:
// the ones that have too many colours for a palette of their own.
void GifColours::survey(std::span<const HiColor> words) {
  if (!own_palette(words)) {
    if (!shared_) shared_ = std::make_unique<HiColorHistogram>();
    shared_->add(words);
  }
  all_.add(words);
}

GifColours::Mapped GifColours::map(std::span<const HiColor> words,
                                   std::span<std::uint8_t> indices) {
  if (!palette_ready_) {
    if (!choose()) return {};
    palette_ready_ = true;
  }
  const bool own = !exact_ && own_palette(words);
  const Mapped mapped{own ? &local_palette_ : &palette_, own, own || previous_own_};
  previous_own_ = own;
  const std::vector<std::uint8_t>& lut = own ? local_lut_ : lut_;
  for (std::size_t i = 0; i < words.size() && i < indices.size(); ++i) {
    indices[i] = lut[words[i] & kColourBits];
  }
  return mapped;
}

bool GifColours::choose() {
  const std::vector<ColourCount> all = all_.colours();
  if (all.size() <= 256) {
    exact_ = true;
    palette_ = *choose_palette(all, 256, kPaletteSpeed).palette;
    lut_.assign(kColours, 0);
    std::size_t next = 0;  // the palette is in the order of the 15-bit colours
    for (std::size_t c = 0; c < kColours; ++c) {
      if (all_.count(c) != 0) lut_[c] = static_cast<std::uint8_t>(next++);
    }
    return true;
  }
  if (!shared_) return true;  // every frame has a palette of its own
  ChosenPalette chosen = choose_palette(shared_->colours(), 255, kPaletteSpeed);
  if (!chosen.palette) {
    error_ = chosen.error;
    return false;
  }
  palette_ = *chosen.palette;
  lut_ = nearest_indices(palette_, hicolor_rgb());
  return true;
}

// The frame's own colours as a palette, when there are at most 256.
bool GifColours::own_palette(std::span<const HiColor> words) {
  if (seen_.empty()) {
    seen_.assign(kColours, 0);
    local_lut_.assign(kColours, 0);
  }
  ++stamp_;
  const auto& rgb = hicolor_rgb();
  local_palette_.size = 0;
  for (const HiColor pixel : words) {
    const std::size_t c = pixel & kColourBits;
    if (seen_[c] == stamp_) continue;
    if (local_palette_.size == local_palette_.colours.size()) return false;
    seen_[c] = stamp_;
    local_lut_[c] = static_cast<std::uint8_t>(local_palette_.size);
    local_palette_.colours[local_palette_.size++] = rgb[c];
  }
  return true;
}

}  // namespace zoetra::share
