// The one choice of palettes in the project: at most 256 colours for
// pictures of 8-bit components, chosen by libimagequant from a histogram of
// their colours. Colours that fit are kept exactly, with no quantisation.
//
// Debian's libimagequant runs its loops through OpenMP threads, one a
// processor. The choice is made on the calling thread alone: the palette
// then cannot depend on how the work is split, whatever the number of
// processors, and no thread is started (OpenMP's runtime ends the process
// when it cannot start one, and the threads only contend with the caller's
// own on a busy machine).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/pixel.h"
#include "common/result.h"
#include "palette/palette.h"

namespace zoetra::palette {

struct ColourCount {
  Rgb colour;
  std::uint32_t count = 0;
  friend bool operator==(const ColourCount&, const ColourCount&) = default;
};

// libimagequant's speed, 1 (best) to 10 (fastest). For a palette a frame,
// 5 halves the time of 1 for a few hundredths of a decibel on the bench
// scene (bench/micro.sh times both).
inline constexpr int kBestSpeed = 1;
inline constexpr int kFrameSpeed = 5;

// At most `most` colours for the histogram: all of them, in their order,
// when there are no more, else libimagequant's choice at `speed`.
Result<Palette, PaletteFault> choose_palette(std::span<const ColourCount> colours, std::size_t most,
                                             int speed);

// Below half: a pixel that takes the transparent index when there is one.
constexpr bool is_clear(Rgba pixel) {
  return pixel.alpha < 128;
}

// How often each colour shows in pictures, in bounded memory however many
// pictures are surveyed: exact 24-bit colours while at most `most_bins`
// distinct ones show; beyond, bins of colours whose low bits are dropped,
// one bit more of each component whenever the bins run out, each bin
// holding its count and the sums of its colours' components so that it
// stands for their mean. The table takes about 80 bytes a bin (2.6 MB for
// the 32,768 bins of the default), and what it holds at the end does not
// depend on the order the pixels came in.
class ColourSurvey {
 public:
  static constexpr std::size_t kDefaultBins = std::size_t{1} << 15;

  explicit ColourSurvey(std::size_t most_bins = kDefaultBins);

  // Counts every pixel, or with `skip_clear` the pixels that are not clear.
  void add(std::span<const Rgba> pixels, bool skip_clear);
  // Counts `times` pixels of `colour`, as add() of that many does.
  void add(Rgb colour, std::uint64_t times);
  void add(const ColourSurvey& other);

  // The colours (the mean colour of each bin, when colours share bins), by
  // increasing red, green, then blue; counts scaled down when they would not
  // fit in 32 bits.
  std::vector<ColourCount> colours() const;

 private:
  struct Bin {
    std::uint32_t key = kEmpty;
    std::uint64_t count = 0;
    std::array<std::uint64_t, 3> sums{};
  };
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;

  std::uint32_t key_of(Rgb colour) const;
  std::size_t slot_of(std::uint32_t key);
  void count(Rgb colour, std::uint64_t count, const std::array<std::uint64_t, 3>& sums);
  void coarsen();

  std::size_t most_bins_;
  unsigned dropped_bits_ = 0;
  std::size_t used_ = 0;
  std::vector<Bin> table_;
};

// What a palette is chosen for: how many entries it may have in all, and
// the index kept for clear pixels, which no other colour takes.
struct Choice {
  std::size_t most = kMostColours;
  std::optional<std::uint8_t> transparent = std::nullopt;
  Rgb transparent_colour{};  // the entry at the transparent index
  int speed = kBestSpeed;
};

// The palette for the surveyed colours: they themselves when they fit
// (every colour exact), else libimagequant's choice. With a transparent
// index T the palette has at least T + 1 entries: those below T that the
// colours leave free repeat entry 0, so that no colour maps to them.
Result<Palette, PaletteFault> choose_palette(const ColourSurvey& survey, const Choice& choice);

// `chosen` with `colour` put in at index `transparent`, the entries from
// there on moved one up.
Palette with_transparent(const Palette& chosen, std::uint8_t transparent, Rgb colour);

// A fixed palette (a file's) with room for the transparent index: as it is
// when the index lies among its entries, else grown to it, the entries
// between repeating entry 0 so that no colour maps to them, and the entry
// at the index `colour`.
Palette with_room_for(const Palette& fixed, std::uint8_t transparent, Rgb colour);

}  // namespace zoetra::palette
