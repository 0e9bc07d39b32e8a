// Error diffusion for true-colour rows on their way to 5 bits per component.
//
// Each component is handled on its own. Every pixel first receives the carry
// left for it, limited to 255; the low three bits that this sum then loses
// (the remainder) are passed on: half of the remainder plus a quarter of it
// (each rounded down) to the next pixel of the row, and a quarter of the
// remainder of the row's first pixel to the first pixel of the next row
// converted. So along a row the carry is 0, 1, 3 or 4, between rows 0 or 1,
// and nothing else is kept.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/pixel.h"

namespace zoetra::targa {

class Ditherer {
 public:
  // Converts `count` blue-green-red pixels to HiColor; pixel i starts at
  // `first + i * kStep` (a negative step walks a row stored right to left).
  // Rows must come in the order in which they are drawn.
  template <std::ptrdiff_t kStep>
  void convert_row(const std::uint8_t* first, int count, HiColor* out) {
    if (count <= 0) return;
    Triple carry = {next_row_[0], next_row_[1], next_row_[2]};
    Triple adjusted = adjust(first, carry);
    out[0] = hicolor(adjusted);
    keep_first(adjusted);
    for (int i = 1; i < count; ++i) out[i] = hicolor(adjust(first + i * kStep, carry));
  }

  // Converts `rows` rows (at most kBand) as convert_row does one after the
  // other: row r's pixel i at firsts[r] + i * kStep, into outs[r]. Only a
  // row's first pixel takes a carry from the row before, so once the first
  // pixels are done the rows go side by side, their carries independent.
  static constexpr int kBand = 8;
  template <std::ptrdiff_t kStep>
  void convert_rows(const std::uint8_t* const* firsts, HiColor* const* outs, int rows, int count) {
    if (count <= 0) return;
    if (rows != kBand) {
      for (int r = 0; r < rows; ++r) convert_row<kStep>(firsts[r], count, outs[r]);
      return;
    }
    std::array<Triple, kBand> first_carry;
    for (int r = 0; r < kBand; ++r) {
      Triple row_carry = {next_row_[0], next_row_[1], next_row_[2]};
      const Triple adjusted = adjust(firsts[r], row_carry);
      outs[r][0] = hicolor(adjusted);
      keep_first(adjusted);
      first_carry[static_cast<std::size_t>(r)] = row_carry;
    }
#if defined(__GNUC__)
    // One lane for each row of the band.
    using Lanes = std::uint16_t __attribute__((vector_size(2 * kBand)));
    Lanes carry[3];
    for (std::size_t c = 0; c < 3; ++c) {
      for (std::size_t r = 0; r < kBand; ++r) {
        carry[c][r] = static_cast<std::uint16_t>(first_carry[r][c]);
      }
    }
    for (int i = 1; i < count; ++i) {
      Lanes value[3];
      for (std::size_t c = 0; c < 3; ++c) {
        Lanes sum;
        for (std::size_t r = 0; r < kBand; ++r)
          sum[r] = firsts[r][i * kStep + static_cast<std::ptrdiff_t>(c)];
        sum += carry[c];
        // Limited to 255: a sum of 256 to 259 loses what it has above 255.
        sum -= (sum >> 8) * (sum - 255);
        const Lanes remainder = sum & kRemainderMask;
        carry[c] = (remainder >> 1) + (remainder >> 2);
        value[c] = sum >> 3;
      }
      const Lanes out = value[2] << 10 | value[1] << 5 | value[0];
      for (std::size_t r = 0; r < kBand; ++r) outs[r][i] = out[r];
    }
#else
    for (int i = 1; i < count; ++i) {
      for (std::size_t r = 0; r < kBand; ++r) {
        outs[r][i] = hicolor(adjust(firsts[r] + i * kStep, first_carry[r]));
      }
    }
#endif
  }

 private:
  using Triple = std::array<unsigned, 3>;           // blue, green, red
  static constexpr unsigned kRemainderMask = 0x07;  // the bits a 5-bit component loses

  // One pixel's components plus their carries; leaves the carries for the
  // pixel to its right.
  static Triple adjust(const std::uint8_t* bgr, Triple& carry) {
    Triple value;
    for (std::size_t c = 0; c < 3; ++c) {
      const unsigned sum = bgr[c] + carry[c];
      value[c] = sum > 255 ? 255 : sum;
      const unsigned remainder = value[c] & kRemainderMask;
      carry[c] = (remainder >> 1) + (remainder >> 2);
    }
    return value;
  }

  static HiColor hicolor(const Triple& v) {
    return static_cast<HiColor>((v[2] >> 3) << 10 | (v[1] >> 3) << 5 | (v[0] >> 3));
  }

  void keep_first(const Triple& v) {
    for (std::size_t c = 0; c < 3; ++c) {
      next_row_[c] = static_cast<std::uint8_t>((v[c] & kRemainderMask) >> 2);
    }
  }

  // What pixel 0 of the next row receives; a fresh Ditherer passes nothing.
  std::array<std::uint8_t, 3> next_row_{};
};

}  // namespace zoetra::targa
