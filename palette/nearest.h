// The nearest entry of a palette to a colour: the least squared distance on
// 8-bit red, green and blue, the lower index of equals. A lookup looks at
// few entries: the colour cube is cut into 4,096 cells, and each cell keeps
// the entries that can be nearest to some colour in it (those no farther
// from the cell than the farthest corner of the cell's best entry), found
// the first time a colour falls in it; a small cache of recent colours
// answers repeats at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/pixel.h"
#include "palette/palette.h"

namespace zoetra::palette {

class NearestColour {
 public:
  // Over the entries of `palette`, but for `excluded` when set (the
  // transparent index). A palette with no entry to give answers 0.
  explicit NearestColour(const Palette& palette, std::optional<std::uint8_t> excluded = {});

  std::uint8_t operator()(Rgb colour) { return index_of(colour.red, colour.green, colour.blue); }
  std::uint8_t index_of(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

 private:
  static constexpr unsigned kCellBits = 4;  // of each component: 16 cells a side
  static constexpr std::size_t kCells = std::size_t{1} << (3 * kCellBits);
  static constexpr std::size_t kCacheSize = std::size_t{1} << 14;
  static constexpr std::uint32_t kUnbuilt = 0xFFFFFFFF;

  void build_cell(std::size_t cell);

  std::array<std::array<int, 3>, kMostColours> entries_{};
  std::array<std::uint8_t, kMostColours> index_{};  // the palette index of each entry
  std::size_t count_ = 0;
  std::vector<std::uint32_t> cell_start_;  // where each cell's list begins in candidates_
  std::vector<std::uint8_t> cell_count_;   // entries in each cell's list, less one
  std::vector<std::uint8_t> candidates_;   // entries (into entries_) by increasing index
  std::vector<std::uint32_t> cache_keys_;  // 0xRRGGBB, or kUnbuilt for none
  std::vector<std::uint8_t> cache_index_;
};

}  // namespace zoetra::palette
