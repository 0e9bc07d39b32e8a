#include "share/gif_animation.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace zoetra::share {

namespace {

// GIF colour tables hold a power of two of entries, 2 to 256.
int table_bits(std::size_t colours) {
  int bits = 1;
  while ((std::size_t{1} << bits) < colours && bits < 8) ++bits;
  return bits;
}

struct MapCloser {
  void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

std::unique_ptr<ColorMapObject, MapCloser> colour_map(const Palette& palette, int bits) {
  std::array<GifColorType, 256> colours{};
  for (std::size_t i = 0; i < palette.size; ++i) {
    colours[i] = {static_cast<GifByteType>(palette.colours[i] >> 16),
                  static_cast<GifByteType>(palette.colours[i] >> 8),
                  static_cast<GifByteType>(palette.colours[i])};
  }
  return std::unique_ptr<ColorMapObject, MapCloser>(GifMakeMapObject(1 << bits, colours.data()));
}

bool same_palette(const Palette& a, const Palette& b) {
  return a.size == b.size &&
         std::equal(a.colours.begin(), a.colours.begin() + a.size, b.colours.begin());
}

}  // namespace

GifAnimation::GifAnimation(int width, int height)
    : width_(width),
      height_(height),
      previous_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)),
      line_(static_cast<std::size_t>(width)) {}

GifAnimation::~GifAnimation() {
  if (gif_ != nullptr) EGifCloseFile(gif_, nullptr);
}

int GifAnimation::write(GifFileType* gif, const std::uint8_t* bytes, int length) {
  auto* self = static_cast<GifAnimation*>(gif->UserData);
  self->bytes_.insert(self->bytes_.end(), bytes, bytes + length);
  return length;
}

bool GifAnimation::failed(int code) {
  error_ = GifErrorString(code) != nullptr ? GifErrorString(code) : "giflib failed";
  return false;
}

bool GifAnimation::start(const Palette& global) {
  int code = 0;
  gif_ = EGifOpen(this, &GifAnimation::write, &code);
  if (gif_ == nullptr) return failed(code);
  EGifSetGifVersion(gif_, true);
  global_ = global;
  // The global table has room for a transparent index past the colours.
  const auto map = colour_map(global, 8);
  if (!map || EGifPutScreenDesc(gif_, width_, height_, 8, 0, map.get()) == GIF_ERROR) {
    return failed(gif_->Error);
  }
  // Loop forever: the application extension every player knows.
  static constexpr GifByteType kLoop[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  static constexpr GifByteType kForever[] = {1, 0, 0};
  if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
      EGifPutExtensionBlock(gif_, sizeof kLoop, kLoop) == GIF_ERROR ||
      EGifPutExtensionBlock(gif_, sizeof kForever, kForever) == GIF_ERROR ||
      EGifPutExtensionTrailer(gif_) == GIF_ERROR) {
    return failed(gif_->Error);
  }
  return true;
}

bool GifAnimation::add(std::span<const std::uint8_t> indices, const Palette& palette, bool whole,
                       int delay) {
  const std::size_t pixels = previous_.size();
  if (indices.size() < pixels) {
    error_ = "a frame of the wrong size";
    return false;
  }
  const bool first = gif_ == nullptr;
  if (first && !start(palette)) return false;
  whole = whole || first;

  // The rectangle that changed, right and bottom past it.
  int left = 0, top = 0, right = width_, bottom = height_;
  int transparent = NO_TRANSPARENT_COLOR;
  if (!whole) {
    left = width_;
    top = height_;
    right = 0;
    bottom = 0;
    for (int y = 0; y < height_; ++y) {
      const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
      for (int x = 0; x < width_; ++x) {
        if (indices[row + static_cast<std::size_t>(x)] ==
            previous_[row + static_cast<std::size_t>(x)]) {
          continue;
        }
        left = std::min(left, x);
        right = std::max(right, x + 1);
        top = std::min(top, y);
        bottom = std::max(bottom, y + 1);
      }
    }
    if (right <= left) {  // the same picture: one pixel, shown as before
      left = top = 0;
      right = bottom = 1;
    }
    // An index that no colour uses stands for "as before".
    if (palette.size < 256) transparent = static_cast<int>(palette.size);
  }

  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;
  control.UserInputFlag = false;
  control.DelayTime = delay;
  control.TransparentColor = transparent;
  GifByteType extension[4];
  EGifGCBToExtension(&control, extension);
  if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_ERROR) {
    return failed(gif_->Error);
  }
  // A palette of its own goes with the frame, no larger than its colours need.
  std::unique_ptr<ColorMapObject, MapCloser> local;
  if (!same_palette(palette, global_)) {
    local = colour_map(palette, table_bits(palette.size));
    if (!local) return failed(E_GIF_ERR_NOT_ENOUGH_MEM);
  }
  const int width = right - left;
  if (EGifPutImageDesc(gif_, left, top, width, bottom - top, false, local.get()) == GIF_ERROR) {
    return failed(gif_->Error);
  }
  for (int y = top; y < bottom; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
    for (int x = left; x < right; ++x) {
      const std::size_t at = row + static_cast<std::size_t>(x);
      line_[static_cast<std::size_t>(x - left)] =
          transparent != NO_TRANSPARENT_COLOR && indices[at] == previous_[at]
              ? static_cast<std::uint8_t>(transparent)
              : indices[at];
    }
    if (EGifPutLine(gif_, line_.data(), width) == GIF_ERROR) return failed(gif_->Error);
  }
  std::memcpy(previous_.data(), indices.data(), pixels);
  return true;
}

std::optional<std::vector<std::uint8_t>> GifAnimation::finish() {
  if (gif_ == nullptr) {
    error_ = "no frame";
    return std::nullopt;
  }
  int code = 0;
  const int closed = EGifCloseFile(gif_, &code);
  gif_ = nullptr;
  if (closed == GIF_ERROR) {
    failed(code);
    return std::nullopt;
  }
  return std::move(bytes_);
}

}  // namespace zoetra::share
