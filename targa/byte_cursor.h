// A read position over a block of file bytes. Every read is checked against
// the end of the block: a read that would run past it returns nothing and
// leaves the position where it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace zoetra::targa {

class ByteCursor {
 public:
  explicit ByteCursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t remaining() const { return bytes_.size() - position_; }

  // The next `count` bytes, or nothing when fewer remain.
  std::optional<std::span<const std::uint8_t>> take(std::size_t count) {
    if (count > remaining()) return std::nullopt;
    const auto taken = bytes_.subspan(position_, count);
    position_ += count;
    return taken;
  }

  std::optional<std::uint8_t> byte() {
    if (position_ == bytes_.size()) return std::nullopt;
    return bytes_[position_++];
  }

  bool skip(std::size_t count) { return take(count).has_value(); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

}  // namespace zoetra::targa
