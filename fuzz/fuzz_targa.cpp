// Fuzzes the Targa decoder from memory. The first input byte chooses the
// dithering (its low bit), the rest is the file. Besides the sanitizers'
// checks: the canvas outside the picture's rectangle keeps what it held, a
// refused header leaves the canvas untouched, and a picture that decodes sets
// every pixel of its rectangle, whatever the canvas held before.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "common/canvas.h"
#include "common/load_status.h"
#include "fuzz/require.h"
#include "targa/targa.h"

namespace {

using zoetra::FrameCanvas;
using zoetra::LoadStatus;

constexpr zoetra::HiColor kUntouched = 0xDEAD;
constexpr zoetra::HiColor kOtherUntouched = 0x2152;
constexpr std::size_t kHeaderSize = 18;

int signed16(std::span<const std::uint8_t> file, std::size_t at) {
  return static_cast<std::int16_t>(file[at] | file[at + 1] << 8);
}

using zoetra::fuzzing::require;

// Where a width x height picture lands: centred, cut at the canvas edges.
struct Window {
  int left, top, right, bottom;  // right and bottom exclusive
};

Window window_of(int width, int height) {
  const int left = std::max(0, (zoetra::kCanvasWidth - width) / 2);
  const int top = std::max(0, (zoetra::kCanvasHeight - height) / 2);
  return {left, top, std::min(zoetra::kCanvasWidth, left + width),
          std::min(zoetra::kCanvasHeight, top + height)};
}

bool inside(const Window& w, int x, int y) {
  return x >= w.left && x < w.right && y >= w.top && y < w.bottom;
}

bool untouched_outside(const FrameCanvas& canvas, const Window& w) {
  for (int y = 0; y < zoetra::kCanvasHeight; ++y) {
    for (int x = 0; x < zoetra::kCanvasWidth; ++x) {
      if (!inside(w, x, y) && canvas.at(x, y) != kUntouched) return false;
    }
  }
  return true;
}

// `a` and `b` were decoded from the same file onto canvases of kUntouched and
// kOtherUntouched: they agree inside the window and keep their own outside.
bool same_picture(const FrameCanvas& a, const FrameCanvas& b, const Window& w) {
  for (int y = 0; y < zoetra::kCanvasHeight; ++y) {
    for (int x = 0; x < zoetra::kCanvasWidth; ++x) {
      const bool ok = inside(w, x, y) ? a.at(x, y) == b.at(x, y) : b.at(x, y) == kOtherUntouched;
      if (!ok) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const auto canvas = std::make_unique<FrameCanvas>();
  static const auto other = std::make_unique<FrameCanvas>();
  canvas->pixels.fill(kUntouched);

  const bool dither = (data[0] & 1) != 0;
  const std::span<const std::uint8_t> file(data + 1, size - 1);
  const LoadStatus status = zoetra::targa::decode_targa(file, dither, *canvas).status();
  // Run-length packets checked as they are drawn, in one pass: the same
  // status (the canvas may then be partly drawn, so it is not compared).
  {
    other->pixels.fill(kOtherUntouched);
    require(zoetra::targa::decode_targa(file, dither, *other, zoetra::targa::Checks::as_drawn)
                .status() == status);
  }

  require(status == LoadStatus::ok || status == LoadStatus::unknown_type ||
          status == LoadStatus::cannot_read);
  if (status == LoadStatus::unknown_type) {
    require(untouched_outside(*canvas, Window{0, 0, 0, 0}));
    return 0;
  }
  if (file.size() < kHeaderSize) {
    require(status != LoadStatus::ok);
    require(untouched_outside(*canvas, Window{0, 0, 0, 0}));
    return 0;
  }
  const int width = signed16(file, 12);
  const int height = signed16(file, 14);
  if (status == LoadStatus::ok)
    require(width >= 1 && width <= 1024 && height >= 1 && height <= 1024);
  const bool drawable = width >= 1 && width <= 1024 && height >= 1 && height <= 1024;
  const Window window = drawable ? window_of(width, height) : Window{0, 0, 0, 0};
  require(untouched_outside(*canvas, window));
  if (status == LoadStatus::ok) {
    other->pixels.fill(kOtherUntouched);
    require(zoetra::targa::decode_targa(file, dither, *other).status() == LoadStatus::ok);
    require(same_picture(*canvas, *other, window));
    other->pixels.fill(kOtherUntouched);
    require(zoetra::targa::decode_targa(file, dither, *other, zoetra::targa::Checks::as_drawn)
                .status() == LoadStatus::ok);
    require(same_picture(*canvas, *other, window));
  }
  return 0;
}
