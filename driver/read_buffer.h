// The bytes of one picture file, read into page-aligned memory. The kernel
// copies a file into a buffer that starts part way into a page several times
// slower than into one that starts on a page boundary, so pictures are never
// read into a std::vector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <utility>

namespace zoetra::driver {

class ReadBuffer {
 public:
  static constexpr std::size_t kPage = 4096;

  ReadBuffer() = default;
  ~ReadBuffer() { release(); }
  ReadBuffer(ReadBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  ReadBuffer& operator=(ReadBuffer&& other) noexcept {
    if (this != &other) {
      release();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
  }
  ReadBuffer(const ReadBuffer&) = delete;
  ReadBuffer& operator=(const ReadBuffer&) = delete;

  // Keeps the first min(size(), bytes) bytes; the rest is unset. Throws
  // std::bad_alloc when memory runs out, leaving the buffer as it was.
  void resize(std::size_t bytes) {
    if (bytes > capacity_) {
      const std::size_t capacity = (bytes + kPage - 1) / kPage * kPage;
      auto* grown = static_cast<std::uint8_t*>(::operator new (capacity, std::align_val_t{kPage}));
      if (size_ > 0) std::memcpy(grown, data_, size_);
      release();
      data_ = grown;
      capacity_ = capacity;
    }
    size_ = bytes;
  }

  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
  operator std::span<const std::uint8_t>() const { return bytes(); }

 private:
  void release() {
    if (data_ != nullptr) ::operator delete (data_, std::align_val_t{kPage});
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
  }

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace zoetra::driver
