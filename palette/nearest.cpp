/*
 * Answers nearest-colour queries by narrowing the palette before it measures distances. The
 * constructor copies the usable entries with their palette indices; index_of then tries the cache,
 * builds the colour's cell on first use, and compares just that cell's candidates. The lists of
 * the built cells share one growing vector, cut by a start and a count for each cell. A lookup
 * writes to these tables, so threads that share one object need a lock.
 */
#include "palette/nearest.h"

#include <algorithm>
#include <limits>

namespace zoetra::palette {

NearestColour::NearestColour(const Palette& palette, std::optional<std::uint8_t> excluded)
    : cell_start_(kCells, kUnbuilt),
      cell_count_(kCells, 0),
      cache_keys_(kCacheSize, kUnbuilt),
      cache_index_(kCacheSize, 0) {
  for (std::size_t i = 0; i < palette.size; ++i) {
    if (excluded && i == *excluded) continue;
    const Rgb c = palette.colours[i];
    entries_[count_] = {c.red, c.green, c.blue};
    // Entries are packed without the excluded one, so entry and palette index can differ: with
    // index 2 excluded, entry 2 is palette index 3.
    index_[count_++] = static_cast<std::uint8_t>(i);
  }
}

// The entries that can be nearest to a colour of the cell: those whose
// least distance to the cell is at most the greatest distance of the entry
// whose greatest distance is least.
void NearestColour::build_cell(std::size_t cell) {
  constexpr int kSide = 1 << (8 - kCellBits);
  std::array<int, 3> low{};
  // Cell 0x123 has its low corner at (16, 32, 48) and reaches 15 further on each axis.
  low[0] = static_cast<int>(cell >> (2 * kCellBits)) * kSide;
  low[1] = static_cast<int>(cell >> kCellBits & ((1u << kCellBits) - 1)) * kSide;
  low[2] = static_cast<int>(cell & ((1u << kCellBits) - 1)) * kSide;
  std::array<int, kMostColours> least{};
  int bound = std::numeric_limits<int>::max();
  for (std::size_t e = 0; e < count_; ++e) {
    int near = 0;
    int far = 0;
    for (std::size_t c = 0; c < 3; ++c) {
      const int v = entries_[e][c];
      const int lo = low[c];
      const int hi = low[c] + kSide - 1;
      const int in = v < lo ? lo - v : (v > hi ? v - hi : 0);
      const int out = std::max(v - lo, hi - v);
      near += in * in;
      far += out * out;
    }
    least[e] = near;
    bound = std::min(bound, far);
  }
  cell_start_[cell] = static_cast<std::uint32_t>(candidates_.size());
  for (std::size_t e = 0; e < count_; ++e) {
    // The entry that set the bound passes this test itself, so with count_ above 0 a list is never
    // empty.
    if (least[e] <= bound) candidates_.push_back(static_cast<std::uint8_t>(e));
  }
  // Stored less one, a list of all 256 entries still fits in a byte.
  cell_count_[cell] = static_cast<std::uint8_t>(candidates_.size() - cell_start_[cell] - 1);
}

std::uint8_t NearestColour::index_of(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  if (count_ == 0) return 0;
  const std::uint32_t key = std::uint32_t{red} << 16 | std::uint32_t{green} << 8 | blue;
  const std::size_t slot = (key * 0x9E3779B1u) >> (32 - 14);
  if (cache_keys_[slot] == key) return cache_index_[slot];
  constexpr unsigned kDrop = 8 - kCellBits;
  const std::size_t cell = std::size_t{red} >> kDrop << (2 * kCellBits) |
                           std::size_t{green} >> kDrop << kCellBits | std::size_t{blue} >> kDrop;
  if (cell_start_[cell] == kUnbuilt) build_cell(cell);
  // Taken after build_cell, whose push_back may move the vector's storage.
  const std::uint8_t* list = candidates_.data() + cell_start_[cell];
  const std::size_t n = std::size_t{cell_count_[cell]} + 1;
  int best = std::numeric_limits<int>::max();
  std::uint8_t best_entry = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const std::array<int, 3>& e = entries_[list[k]];
    const int dr = red - e[0];
    const int dg = green - e[1];
    const int db = blue - e[2];
    const int d = dr * dr + dg * dg + db * db;
    // Strictly less: candidates come by increasing index, so the lower one wins a tie.
    if (d < best) {
      best = d;
      best_entry = list[k];
    }
  }
  const std::uint8_t index = index_[best_entry];
  cache_keys_[slot] = key;
  cache_index_[slot] = index;
  return index;
}

}  // namespace zoetra::palette
