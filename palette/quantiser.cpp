/*
 * Reduces the colours of pictures to a palette of at most 256. A ColourSurvey counts pixels in a
 * hash table of bins and makes the bins coarser when there are too many; its colours() then gives
 * one mean colour and weight for each bin. choose_palette returns these as they are when they fit,
 * and otherwise has libimagequant choose. The last functions place a transparent entry at a
 * required index.
 */
#include "palette/quantiser.h"

#ifndef __EMSCRIPTEN__
#include <dlfcn.h>
#endif
#include <libimagequant.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>

namespace zoetra::palette {

namespace {

// One deleter with an overload for each handle type, so every early return below frees what exists
// by then.
struct LiqCloser {
  void operator()(liq_attr* attr) const { liq_attr_destroy(attr); }
  void operator()(liq_histogram* histogram) const { liq_histogram_destroy(histogram); }
  void operator()(liq_result* result) const { liq_result_destroy(result); }
};

// OpenMP's team size for what the calling thread starts: one, so that
// libimagequant's loops run on this thread alone.
void one_openmp_thread() {
#ifndef __EMSCRIPTEN__
  // RTLD_NOLOAD yields a handle only if the library is already in the process; the dlclose below
  // gives back that reference.
  void* runtime = ::dlopen("libgomp.so.1", RTLD_LAZY | RTLD_NOLOAD);
  if (runtime == nullptr) return;  // built without OpenMP, or not yet loaded
  void* symbol = ::dlsym(runtime, "omp_set_num_threads");
  if (symbol != nullptr) {
    void (*set_threads)(int) = nullptr;
    static_assert(sizeof set_threads == sizeof symbol);
    // The bytes are copied because a cast from an object pointer to a function pointer is only
    // conditionally supported in C++.
    std::memcpy(&set_threads, &symbol, sizeof symbol);
    set_threads(1);
  }
  ::dlclose(runtime);
#endif
}

PaletteFault quantiser_fault(Cause cause) {
  PaletteFault fault;
  fault.cause = cause;
  return fault;
}

std::uint32_t packed(Rgb c) {
  return std::uint32_t{c.red} << 16 | std::uint32_t{c.green} << 8 | c.blue;
}

}  // namespace

Result<Palette, PaletteFault> choose_palette(std::span<const ColourCount> colours, std::size_t most,
                                             int speed) {
  Palette palette;
  most = std::min(most, kMostColours);
  // Colours that fit are kept exactly and in the given order, and the library is not called.
  if (colours.size() <= most) {
    for (const ColourCount& c : colours) palette.add(c.colour);
    return palette;
  }
  one_openmp_thread();
  const std::unique_ptr<liq_attr, LiqCloser> attr(liq_attr_create());
  if (!attr) return quantiser_fault(Cause::out_of_memory);
  liq_set_max_colors(attr.get(), static_cast<int>(most));
  liq_set_speed(attr.get(), speed);
  const std::unique_ptr<liq_histogram, LiqCloser> histogram(liq_histogram_create(attr.get()));
  if (!histogram) return quantiser_fault(Cause::out_of_memory);
  std::vector<liq_histogram_entry> entries;
  entries.reserve(colours.size());
  for (const ColourCount& c : colours) {
    entries.push_back({liq_color{c.colour.red, c.colour.green, c.colour.blue, 255}, c.count});
  }
  // The histogram sizes its table by the square of the first batch of
  // colours: given all at once it would ask for over 100 MB.
  constexpr std::size_t kFirstBatch = 256;
  // With 1,000 colours the calls take 256 and then 744.
  const std::size_t first = std::min(entries.size(), kFirstBatch);
  if (liq_histogram_add_colors(histogram.get(), attr.get(), entries.data(), static_cast<int>(first),
                               0) != LIQ_OK ||
      (first < entries.size() &&
       liq_histogram_add_colors(histogram.get(), attr.get(), entries.data() + first,
                                static_cast<int>(entries.size() - first), 0) != LIQ_OK)) {
    return quantiser_fault(Cause::out_of_memory);
  }
  liq_result* chosen = nullptr;
  if (liq_histogram_quantize(histogram.get(), attr.get(), &chosen) != LIQ_OK) {
    return quantiser_fault(Cause::no_palette_found);
  }
  // `found` below points into this result, so the result must live until the entries are copied.
  const std::unique_ptr<liq_result, LiqCloser> result(chosen);
  const liq_palette* found = liq_get_palette(chosen);
  for (unsigned i = 0; i < found->count && i < most; ++i) {
    const liq_color& c = found->entries[i];
    palette.add({c.r, c.g, c.b});
  }
  return palette;
}

// At least 257 bins, so up to 256 distinct colours are counted without coarsening. The table is a
// power of two for the mask in slot_of, and at least twice the bins so that probing meets an empty
// slot: 1,000 bins give 2,048 slots.
ColourSurvey::ColourSurvey(std::size_t most_bins)
    : most_bins_(std::max(most_bins, kMostColours + 1)),
      table_(std::bit_ceil(2 * std::max(most_bins, kMostColours + 1))) {}

// With two bits dropped, red 201 becomes 50. Colours that agree in the remaining bits share a key.
std::uint32_t ColourSurvey::key_of(Rgb colour) const {
  return packed({static_cast<std::uint8_t>(colour.red >> dropped_bits_),
                 static_cast<std::uint8_t>(colour.green >> dropped_bits_),
                 static_cast<std::uint8_t>(colour.blue >> dropped_bits_)});
}

// The slot of `key`, or the empty one where it goes.
std::size_t ColourSurvey::slot_of(std::uint32_t key) {
  const std::size_t mask = table_.size() - 1;
  std::size_t slot = (std::size_t{key} * 0x9E3779B1u >> 7) & mask;
  while (table_[slot].key != key && table_[slot].key != kEmpty) slot = (slot + 1) & mask;
  return slot;
}

// `colour` only selects the bin, while `sums` holds the component totals of the real pixels. A
// merge can therefore pass a bin's corner as the colour without shifting the mean.
void ColourSurvey::count(Rgb colour, std::uint64_t count,
                         const std::array<std::uint64_t, 3>& sums) {
  Bin& bin = table_[slot_of(key_of(colour))];
  if (bin.key == kEmpty) {
    bin.key = key_of(colour);
    ++used_;
  }
  bin.count += count;
  for (std::size_t c = 0; c < 3; ++c) bin.sums[c] += sums[c];
  // Must come last: coarsen replaces the table, and `bin` then refers to freed storage.
  if (used_ > most_bins_) coarsen();
}

// One bit fewer of each component: the bins merge into the coarser ones.
void ColourSurvey::coarsen() {
  std::vector<Bin> old(table_.size());
  old.swap(table_);
  used_ = 0;
  // `shift` keeps the old number of bits, to rebuild corners from old keys, while count already
  // uses the new one. From 2 to 3 bits, red key 51 gives corner 204 and then key 25.
  const unsigned shift = dropped_bits_++;
  for (const Bin& bin : old) {
    if (bin.key == kEmpty) continue;
    // The key holds the components with one bit fewer dropped.
    const Rgb corner{static_cast<std::uint8_t>((bin.key >> 16 & 0xFF) << shift),
                     static_cast<std::uint8_t>((bin.key >> 8 & 0xFF) << shift),
                     static_cast<std::uint8_t>((bin.key & 0xFF) << shift)};
    // If no bins merged, the last of these calls is over the limit again and coarsens once more.
    // That ends by six dropped bits, where at most 64 keys remain.
    count(corner, bin.count, bin.sums);
  }
}

void ColourSurvey::add(std::span<const Rgba> pixels, bool skip_clear) {
  // Runs of one colour are common: they are counted together.
  std::size_t i = 0;
  while (i < pixels.size()) {
    const Rgba pixel = pixels[i];
    std::size_t end = i + 1;
    while (end < pixels.size() && pixels[end] == pixel) ++end;
    const std::uint64_t n = end - i;
    i = end;
    if (skip_clear && is_clear(pixel)) continue;
    count({pixel.red, pixel.green, pixel.blue}, n,
          {n * pixel.red, n * pixel.green, n * pixel.blue});
  }
}

void ColourSurvey::add(Rgb colour, std::uint64_t times) {
  // A bin with a count of zero would make colours() divide by zero.
  if (times == 0) return;
  count(colour, times, {times * colour.red, times * colour.green, times * colour.blue});
}

void ColourSurvey::add(const ColourSurvey& other) {
  while (dropped_bits_ < other.dropped_bits_) coarsen();
  // This survey is now at least as coarse as `other`; where it is coarser, count drops the further
  // bits itself.
  for (const Bin& bin : other.table_) {
    if (bin.key == kEmpty) continue;
    const unsigned shift = other.dropped_bits_;
    const Rgb corner{static_cast<std::uint8_t>((bin.key >> 16 & 0xFF) << shift),
                     static_cast<std::uint8_t>((bin.key >> 8 & 0xFF) << shift),
                     static_cast<std::uint8_t>((bin.key & 0xFF) << shift)};
    count(corner, bin.count, bin.sums);
  }
}

std::vector<ColourCount> ColourSurvey::colours() const {
  std::uint64_t most = 0;
  for (const Bin& bin : table_) most = std::max(most, bin.key == kEmpty ? 0 : bin.count);
  constexpr std::uint64_t kLimit = std::numeric_limits<std::uint32_t>::max();
  // Brings the weights into 32 bits: a greatest count of 10,000,000,000 gives scale 3 and a weight
  // of 3,333,333,333. Small counts that would scale to 0 are raised to 1 below, so that rare
  // colours stay.
  const std::uint64_t scale = most > kLimit ? most / kLimit + 1 : 1;
  std::vector<ColourCount> colours;
  colours.reserve(used_);
  for (const Bin& bin : table_) {
    if (bin.key == kEmpty) continue;
    const auto mean = [&](std::size_t c) {
      // Half the count is added to round to nearest: a sum of 5 over 2 pixels gives 3.
      return static_cast<std::uint8_t>((bin.sums[c] + bin.count / 2) / bin.count);
    };
    colours.push_back({{mean(0), mean(1), mean(2)},
                       static_cast<std::uint32_t>(std::max<std::uint64_t>(bin.count / scale, 1))});
  }
  // Slot order depends on hashing and on the order of insertion; sorting by colour removes that
  // from the result.
  std::sort(colours.begin(), colours.end(), [](const ColourCount& a, const ColourCount& b) {
    return packed(a.colour) < packed(b.colour);
  });
  return colours;
}

// Inserts `colour` at `transparent` and moves later entries up by one, so `chosen` needs a free
// place. With three colours, index 1 gives c0, T, c1, c2, and index 5 gives c0, c1, c2, c0, c0, T.
Palette with_transparent(const Palette& chosen, std::uint8_t transparent, Rgb colour) {
  Palette palette;
  const Rgb filler = chosen.size > 0 ? chosen.colours[0] : colour;
  for (std::size_t i = 0; i < transparent; ++i) {
    palette.add(i < chosen.size ? chosen.colours[i] : filler);
  }
  palette.add(colour);
  for (std::size_t i = transparent; i < chosen.size; ++i) palette.add(chosen.colours[i]);
  return palette;
}

// Unlike with_transparent, no existing entry moves. An index already inside the palette returns it
// unchanged, and `colour` is then unused; otherwise fillers lead up to the index.
Palette with_room_for(const Palette& fixed, std::uint8_t transparent, Rgb colour) {
  if (transparent < fixed.size) return fixed;
  Palette palette = fixed;
  const Rgb filler = fixed.size > 0 ? fixed.colours[0] : colour;
  while (palette.size < transparent) palette.add(filler);
  palette.add(colour);
  return palette;
}

Result<Palette, PaletteFault> choose_palette(const ColourSurvey& survey, const Choice& choice) {
  const std::size_t most = std::min(choice.most, kMostColours);
  // One place is held back for the transparent entry: 256 leaves 255 to choose, so the insertion
  // cannot push a colour out.
  const std::size_t room = choice.transparent && most > 0 ? most - 1 : most;
  const std::vector<ColourCount> colours = survey.colours();
  Result<Palette, PaletteFault> chosen = choose_palette(colours, room, choice.speed);
  if (!chosen || !choice.transparent) return chosen;
  return with_transparent(*chosen, *choice.transparent, choice.transparent_colour);
}

}  // namespace zoetra::palette
