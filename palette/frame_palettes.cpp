#include "palette/frame_palettes.h"

#include <algorithm>
#include <tuple>
#include <vector>

#include "palette/nearest.h"

namespace zoetra::palette {

namespace {

int distance(Rgb a, Rgb b) {
  const int dr = a.red - b.red;
  const int dg = a.green - b.green;
  const int db = a.blue - b.blue;
  return dr * dr + dg * dg + db * db;
}

}  // namespace

FramePalettes::FramePalettes(Choice choice) : choice_(choice) {}

Result<Palette, PaletteFault> FramePalettes::next(std::span<const Rgba> pixels) {
  ColourSurvey survey;
  survey.add(pixels, choice_.transparent.has_value());
  Choice own = choice_;
  own.transparent.reset();
  if (choice_.transparent) own.most = std::min(choice_.most, kMostColours) - 1;
  Result<Palette, PaletteFault> chosen = choose_palette(survey, own);
  if (!chosen) return chosen;
  Palette palette;
  if (!previous_) {
    palette = choice_.transparent
                  ? with_transparent(*chosen, *choice_.transparent, choice_.transparent_colour)
                  : *chosen;
  } else {
    palette = laid_out(*chosen);
    // Exact frames (no error) keep the palette before only when it holds
    // every colour they show.
    const std::uint64_t its_own = error_of(palette, pixels);
    const std::uint64_t before = error_of(*previous_, pixels);
    if (before * 100 <= its_own * (100 + kKeptWithinPercent)) return *previous_;
  }
  previous_ = palette;
  return palette;
}

// The squared error of the frame's pixels through the palette, clear ones
// left out.
std::uint64_t FramePalettes::error_of(const Palette& palette, std::span<const Rgba> pixels) const {
  NearestColour nearest(palette, choice_.transparent);
  std::uint64_t sum = 0;
  for (const Rgba p : pixels) {
    if (choice_.transparent && is_clear(p)) continue;
    sum += static_cast<std::uint64_t>(distance(
        {p.red, p.green, p.blue}, palette.colours[nearest.index_of(p.red, p.green, p.blue)]));
  }
  return sum;
}

Palette FramePalettes::laid_out(const Palette& chosen) const {
  Palette palette = *previous_;
  const std::size_t most = std::min(choice_.most, kMostColours);
  std::array<bool, kMostColours> taken{};
  if (choice_.transparent) taken[*choice_.transparent] = true;
  // Colours that stay keep their slots (the first slot of a colour held twice).
  std::vector<std::size_t> moving;
  for (std::size_t k = 0; k < chosen.size; ++k) {
    std::size_t slot = 0;
    while (slot < palette.size && (taken[slot] || palette.colours[slot] != chosen.colours[k])) {
      ++slot;
    }
    if (slot < palette.size) {
      taken[slot] = true;
    } else {
      moving.push_back(k);
    }
  }
  // The others to the free slot of the nearest colour, the closest pairs first.
  std::vector<std::tuple<int, std::size_t, std::size_t>> pairs;
  for (const std::size_t k : moving) {
    for (std::size_t slot = 0; slot < palette.size; ++slot) {
      if (!taken[slot])
        pairs.emplace_back(distance(chosen.colours[k], palette.colours[slot]), k, slot);
    }
  }
  std::sort(pairs.begin(), pairs.end());
  std::array<bool, kMostColours> placed{};
  for (const auto& [d, k, slot] : pairs) {
    if (placed[k] || taken[slot]) continue;
    palette.colours[slot] = chosen.colours[k];
    placed[k] = taken[slot] = true;
  }
  // What found no free slot goes into new ones.
  for (const std::size_t k : moving) {
    if (placed[k]) continue;
    while (palette.size < most && taken[palette.size]) ++palette.size;
    if (palette.size >= most) break;
    taken[palette.size] = true;
    palette.colours[palette.size++] = chosen.colours[k];
  }
  return palette;
}

}  // namespace zoetra::palette
