#include "share/gif_colours.h"

namespace zoetra::share {

namespace {

constexpr std::size_t kColours = std::size_t{1} << 15;
constexpr HiColor kColourBits = 0x7FFF;  // bit 15 shows nowhere

std::uint32_t packed(const Rgb& colour) {
  return std::uint32_t{colour.red} << 16 | std::uint32_t{colour.green} << 8 | colour.blue;
}

Rgb unpacked(std::uint32_t colour) {
  return {static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 8),
          static_cast<std::uint8_t>(colour)};
}

}  // namespace

GifColours::GifColours() = default;
GifColours::~GifColours() = default;

// Counts the colours of all frames, to see whether one exact palette holds
// them, and apart those of the frames that will share the chosen palette:
// the ones that have too many colours for a palette of their own.
void GifColours::survey(const anim::FrameImage& picture) {
  if (picture.kind() == anim::ImageKind::indexed) {
    std::array<std::uint32_t, 256> uses{};
    for (const std::uint8_t i : picture.indices()) ++uses[i];
    for (std::size_t i = 0; i < uses.size(); ++i) {
      if (uses[i] != 0) indexed_colours_[packed(picture.palette()[i])] += uses[i];
    }
    return;
  }
  const std::span<const HiColor> words = picture.words();
  if (!own_palette(words)) {
    if (!shared_) shared_ = std::make_unique<HiColorHistogram>();
    shared_->add(words);
  }
  all_.add(words);
}

GifColours::Mapped GifColours::map(const anim::FrameImage& picture,
                                   std::span<std::uint8_t> indices) {
  if (!palette_ready_) {
    if (!choose()) return {};
    palette_ready_ = true;
  }
  if (picture.kind() == anim::ImageKind::indexed) return map_indexed(picture, indices);
  const std::span<const HiColor> words = picture.words();
  const bool own = !exact_ && own_palette(words);
  const Mapped mapped{own ? &local_palette_ : &palette_, own, own || previous_own_};
  previous_own_ = own;
  const std::vector<std::uint8_t>& lut = own ? local_lut_ : lut_;
  for (std::size_t i = 0; i < words.size() && i < indices.size(); ++i) {
    indices[i] = lut[words[i] & kColourBits];
  }
  return mapped;
}

// Indices of a frame of the family's 8-bit members: through the one exact
// palette, or as they are with the frame's own palette. A frame is stored
// whole when its palette changed.
GifColours::Mapped GifColours::map_indexed(const anim::FrameImage& picture,
                                           std::span<std::uint8_t> indices) {
  const bool own = !exact_;
  bool whole = false;
  for (std::size_t i = 0; i < 256; ++i) {
    const Rgb colour = picture.palette()[i];
    if (own) {
      frame_lut_[i] = static_cast<std::uint8_t>(i);
      local_palette_.colours[i] = colour;
    } else {
      const auto found = index_of_.find(packed(colour));
      frame_lut_[i] = found != index_of_.end() ? found->second : 0;
    }
  }
  if (own) {
    local_palette_.size = 256;
    whole = !written_palette_ || written_palette_->colours != local_palette_.colours;
    written_palette_ = local_palette_;
  }
  const std::span<const std::uint8_t> from = picture.indices();
  for (std::size_t i = 0; i < from.size() && i < indices.size(); ++i) {
    indices[i] = frame_lut_[from[i]];
  }
  return {own ? &local_palette_ : &palette_, own, whole};
}

bool GifColours::choose() {
  if (!indexed_colours_.empty()) {
    // At most 256 colours in all the palettes' colours in use: one palette.
    exact_ = indexed_colours_.size() <= 256;
    if (exact_) {
      for (const auto& [colour, count] : indexed_colours_) {
        index_of_[colour] = static_cast<std::uint8_t>(palette_.size);
        palette_.colours[palette_.size++] = unpacked(colour);
      }
    }
    return true;
  }
  const std::vector<palette::ColourCount> all = all_.colours();
  if (all.size() <= 256) {
    exact_ = true;
    palette_ = *palette::choose_palette(all, 256, kPaletteSpeed);
    lut_.assign(kColours, 0);
    std::size_t next = 0;  // the palette is in the order of the 15-bit colours
    for (std::size_t c = 0; c < kColours; ++c) {
      if (all_.count(c) != 0) lut_[c] = static_cast<std::uint8_t>(next++);
    }
    return true;
  }
  if (!shared_) return true;  // every frame has a palette of its own
  const auto chosen = palette::choose_palette(shared_->colours(), 255, kPaletteSpeed);
  if (!chosen) {
    error_ = chosen.error().message();
    return false;
  }
  palette_ = *chosen;
  lut_ = hicolor_lookup(palette_);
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
