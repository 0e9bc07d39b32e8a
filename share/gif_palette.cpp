/*
 * Reduces counted colours to a palette, then maps colours onto it. A histogram tallies 15-bit
 * pixels and lists the colours in use as RGB with their counts; that list is copied into the
 * palette when it fits and is otherwise quantized by libimagequant. The nearest-colour search then
 * returns one index per input colour, in input order, so a caller can pair the two lists by
 * position. Apart from a constant RGB table built on first use, calls share no data here.
 */
#include "share/gif_palette.h"

#ifndef __EMSCRIPTEN__
#include <dlfcn.h>
#endif
#include <libimagequant.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace zoetra::share {

namespace {

constexpr std::size_t kColours = 1 << 15;
constexpr HiColor kColourBits = 0x7FFF;

// One deleter with an overload for each handle type, so the early returns in choose_palette
// release whatever was created up to then.
struct LiqCloser {
  void operator()(liq_attr* attr) const { liq_attr_destroy(attr); }
  void operator()(liq_histogram* histogram) const { liq_histogram_destroy(histogram); }
  void operator()(liq_result* result) const { liq_result_destroy(result); }
};

// libimagequant runs its loops through OpenMP, whose runtime ends the whole
// process when it cannot start a thread (under a thread or memory limit).
// A histogram is little work: the calling thread does it alone, and no
// thread is ever started.
void one_openmp_thread() {
#ifndef __EMSCRIPTEN__
  // RTLD_NOLOAD yields a handle only if the library is already in the process; the dlclose below
  // drops just the reference taken here.
  void* runtime = ::dlopen("libgomp.so.1", RTLD_LAZY | RTLD_NOLOAD);
  if (runtime == nullptr) return;  // built without OpenMP, or not yet loaded
  void* symbol = ::dlsym(runtime, "omp_set_num_threads");
  if (symbol != nullptr) {
    void (*set_threads)(int) = nullptr;
    static_assert(sizeof set_threads == sizeof symbol);
    // Copies the bytes because dlsym returns an object pointer, which C++ does not portably cast
    // to a function pointer.
    std::memcpy(&set_threads, &symbol, sizeof symbol);
    set_threads(1);
  }
  ::dlclose(runtime);
#endif
}

}  // namespace

const std::array<Rgb, 1 << 15>& hicolor_rgb() {
  // Built once, on the first call, even if several threads arrive together; the returned reference
  // stays valid afterwards.
  static const auto table = [] {
    std::array<Rgb, kColours> rgb{};
    for (std::size_t c = 0; c < kColours; ++c) {
      const auto p = static_cast<HiColor>(c);
      rgb[c] = rgb_of(expand5(red_of(p)), expand5(green_of(p)), expand5(blue_of(p)));
    }
    return rgb;
  }();
  return table;
}

HiColorHistogram::HiColorHistogram() : counts_(kColours, 0) {}

void HiColorHistogram::add(std::span<const HiColor> pixels) {
  // The mask keeps the index inside the table: 0x8001 is counted as 0x0001.
  for (const HiColor p : pixels) ++counts_[p & kColourBits];
}

void HiColorHistogram::add(const HiColorHistogram& other) {
  for (std::size_t c = 0; c < kColours; ++c) counts_[c] += other.counts_[c];
}

std::size_t HiColorHistogram::distinct() const {
  std::size_t distinct = 0;
  // Scans the whole table at every call, and empty() costs the same.
  for (const std::uint32_t count : counts_) distinct += count != 0 ? 1 : 0;
  return distinct;
}

std::vector<ColourCount> HiColorHistogram::colours() const {
  const auto& rgb = hicolor_rgb();
  std::vector<ColourCount> colours;
  for (std::size_t c = 0; c < kColours; ++c) {
    // Unused colours are skipped, so a position in this list is not the 15-bit value.
    if (counts_[c] != 0) colours.push_back({rgb[c], counts_[c]});
  }
  return colours;
}

ChosenPalette choose_palette(std::span<const ColourCount> colours, std::size_t most, int speed) {
  Palette palette;
  // Here palette index i is simply colours[i], and an empty list gives an empty palette rather
  // than an error. `most` must not exceed the 256 slots of Palette.
  if (colours.size() <= most) {
    for (const ColourCount& c : colours) palette.colours[palette.size++] = c.colour;
    return {palette, {}};
  }
  one_openmp_thread();
  const std::unique_ptr<liq_attr, LiqCloser> attr(liq_attr_create());
  if (!attr) return {std::nullopt, "out of memory"};
  liq_set_max_colors(attr.get(), static_cast<int>(most));
  liq_set_speed(attr.get(), speed);
  const std::unique_ptr<liq_histogram, LiqCloser> histogram(liq_histogram_create(attr.get()));
  if (!histogram) return {std::nullopt, "out of memory"};
  std::vector<liq_histogram_entry> entries;
  entries.reserve(colours.size());
  for (const ColourCount& c : colours) {
    entries.push_back({liq_color{static_cast<std::uint8_t>(c.colour >> 16),
                                 static_cast<std::uint8_t>(c.colour >> 8),
                                 static_cast<std::uint8_t>(c.colour), 255},
                       c.count});
  }
  // The histogram sizes its table by the square of the first batch of
  // colours: given all at once it would ask for over 100 MB.
  constexpr std::size_t kFirstBatch = 256;
  // With 1000 colours the calls add 256 and then 744; with 256 or fewer the second call is
  // skipped.
  const std::size_t first = std::min(entries.size(), kFirstBatch);
  liq_result* chosen = nullptr;
  if (liq_histogram_add_colors(histogram.get(), attr.get(), entries.data(), static_cast<int>(first),
                               0) != LIQ_OK ||
      (first < entries.size() &&
       liq_histogram_add_colors(histogram.get(), attr.get(), entries.data() + first,
                                static_cast<int>(entries.size() - first), 0) != LIQ_OK)) {
    return {std::nullopt, "not enough memory to choose a palette"};
  }
  if (liq_histogram_quantize(histogram.get(), attr.get(), &chosen) != LIQ_OK) {
    return {std::nullopt, "no palette found"};
  }
  const std::unique_ptr<liq_result, LiqCloser> result(chosen);
  // The palette belongs to `result`, so its entries are copied out before that is destroyed.
  const liq_palette* found = liq_get_palette(chosen);
  for (unsigned i = 0; i < found->count && i < most; ++i) {
    const liq_color& c = found->entries[i];
    palette.colours[palette.size++] = rgb_of(c.r, c.g, c.b);
  }
  return {palette, {}};
}

std::vector<std::uint8_t> nearest_indices(const Palette& palette, std::span<const Rgb> colours) {
  // Components apart, so that the inner loop vectorises.
  std::array<int, 256> red{}, green{}, blue{};
  for (std::size_t i = 0; i < palette.size; ++i) {
    red[i] = static_cast<int>(palette.colours[i] >> 16 & 0xFF);
    green[i] = static_cast<int>(palette.colours[i] >> 8 & 0xFF);
    blue[i] = static_cast<int>(palette.colours[i] & 0xFF);
  }
  std::vector<std::uint8_t> indices(colours.size(), 0);
  for (std::size_t k = 0; k < colours.size(); ++k) {
    const int r = static_cast<int>(colours[k] >> 16 & 0xFF);
    const int g = static_cast<int>(colours[k] >> 8 & 0xFF);
    const int b = static_cast<int>(colours[k] & 0xFF);
    // Larger than any possible distance (3 * 255 * 255 = 195075), so the first entry is always
    // taken. An empty palette leaves every index 0.
    int best = 1 << 30;
    std::size_t best_index = 0;
    for (std::size_t i = 0; i < palette.size; ++i) {
      const int d = (r - red[i]) * (r - red[i]) + (g - green[i]) * (g - green[i]) +
                    (b - blue[i]) * (b - blue[i]);
      // Strictly less, so a tie keeps the lower index: red 10 lies 100 from both red 0 and red 20,
      // and the earlier entry wins.
      if (d < best) {
        best = d;
        best_index = i;
      }
    }
    indices[k] = static_cast<std::uint8_t>(best_index);
  }
  return indices;
}

}  // namespace zoetra::share
