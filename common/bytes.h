// Little-endian stores and loads: every number in the files read and
// written here is little-endian.
#pragma once

#include <cstdint>

namespace zoetra {

inline void store_u16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void store_u32(std::uint8_t* at, std::uint32_t value) {
  store_u16(at, static_cast<std::uint16_t>(value));
  store_u16(at + 2, static_cast<std::uint16_t>(value >> 16));
}

constexpr std::uint16_t load_u16(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

constexpr std::uint32_t load_u32(const std::uint8_t* at) {
  return std::uint32_t{load_u16(at)} | std::uint32_t{load_u16(at + 2)} << 16;
}

}  // namespace zoetra
