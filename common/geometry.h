// Sizes and rectangles in pixels. Which picture they measure (a stored
// picture, a frame, a window's area) is the name of the value's to say.
#pragma once

#include <cstdint>

namespace zoetra {

struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// A size reckoned before it is held to a limit, which an int need not hold.
struct Size64 {
  std::int64_t width = 0;
  std::int64_t height = 0;
  friend bool operator==(const Size64&, const Size64&) = default;
};

// A rectangle by its edges: columns left to right - 1, rows top to
// bottom - 1, as a scan for what changed finds them.
struct EdgeRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  friend bool operator==(const EdgeRect&, const EdgeRect&) = default;
};

// A rectangle by its origin and size, as the libraries that place one
// take it.
struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool empty() const { return width == 0 || height == 0; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace zoetra
