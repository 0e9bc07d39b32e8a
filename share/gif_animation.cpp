#include "share/gif_animation.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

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

// giflib keeps a copy of an image's own table, and forgets it without
// freeing it when the next image has none: it is let go before each image.
void release_image_table(GifFileType* gif) {
  if (gif->Image.ColorMap != nullptr) {
    GifFreeMapObject(gif->Image.ColorMap);
    gif->Image.ColorMap = nullptr;
  }
}

std::unique_ptr<ColorMapObject, MapCloser> colour_map(const Palette& palette, int bits) {
  std::array<GifColorType, 256> colours{};
  for (std::size_t i = 0; i < palette.size; ++i) {
    colours[i] = {palette.colours[i].red, palette.colours[i].green, palette.colours[i].blue};
  }
  return std::unique_ptr<ColorMapObject, MapCloser>(GifMakeMapObject(1 << bits, colours.data()));
}

bool same_palette(const Palette& a, const Palette& b) {
  return a.size == b.size &&
         std::equal(a.colours.begin(), a.colours.begin() + a.size, b.colours.begin());
}

constexpr int kLongestDelay = 65535;  // hundredths of a second, 16 bits
constexpr int kLongestSide = 65535;   // pixels, 16 bits

// The runs of unchanged pixels that may go transparent, each tried on a
// sample of a quarter of the rectangle's rows, in bands. Measured on test
// patterns, fractals, cellular pictures, scrolling bars and rendered
// scenes, these three ways gave 1 to 13 % smaller files than all unchanged
// pixels transparent; trying on samples, less often while the same way
// wins, keeps the time of the tries within a few per cent of the whole.
constexpr int kLeastRuns[] = {1, 8, 0};
constexpr int kSampleRows = 8;
constexpr int kSampleEvery = 4;
constexpr int kProbeFirst = 8;     // frames from one try to the next, doubled while the
constexpr int kProbeLongest = 64;  // same way wins, up to this

}  // namespace

bool GifAnimation::sampled_row(int row) {
  return row / kSampleRows % kSampleEvery == 0;
}

GifAnimation::GifAnimation(int width, int height, int scale, Sink sink)
    : width_(width),
      height_(height),
      scale_(scale),
      sink_(std::move(sink)),
      previous_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)),
      line_(static_cast<std::size_t>(width) * static_cast<std::size_t>(scale)),
      symbols_(static_cast<std::size_t>(width)),
      probe_interval_(kProbeFirst / 2) {}

GifAnimation::~GifAnimation() {
  if (gif_ != nullptr) EGifCloseFile(gif_, nullptr);
  if (trial_ != nullptr) EGifCloseFile(trial_, nullptr);
}

// A sample's compressed bytes only count.
int GifAnimation::write_trial(GifFileType* gif, const std::uint8_t*, int length) {
  static_cast<GifAnimation*>(gif->UserData)->trial_written_ += static_cast<std::size_t>(length);
  return length;
}

// giflib calls back from C: nothing may be thrown through it, so running out
// of memory is a failed write.
int GifAnimation::write(GifFileType* gif, const std::uint8_t* bytes, int length) {
  auto* self = static_cast<GifAnimation*>(gif->UserData);
  if (self->fault_) return 0;
  try {
    if (self->holding_) {
      self->held_.insert(self->held_.end(), bytes, bytes + length);
      return length;
    }
    if (Status taken = self->sink_({bytes, static_cast<std::size_t>(length)}); !taken) {
      self->fault_ = taken.error();
      return 0;
    }
  } catch (const std::bad_alloc&) {
    self->fault_ = Fault{Cause::out_of_memory, "out of memory"};
    return 0;
  }
  return length;
}

Fault GifAnimation::fail(Fault fault) {
  if (!fault_) fault_ = std::move(fault);
  return *fault_;
}

Fault GifAnimation::failed(int code) {
  // A failed write has its fault from the sink already.
  if (code == E_GIF_ERR_NOT_ENOUGH_MEM) return fail({Cause::out_of_memory, "out of memory"});
  const char* text = GifErrorString(code);
  return fail({Cause::failed, text != nullptr ? text : "giflib failed"});
}

Status GifAnimation::start(const Palette& global) {
  if (width() > kLongestSide || height() > kLongestSide) {
    return fail({Cause::misuse, "a GIF holds at most " + std::to_string(kLongestSide) +
                                    " pixels a side, not " + std::to_string(width()) + " x " +
                                    std::to_string(height())});
  }
  int code = 0;
  gif_ = EGifOpen(this, &GifAnimation::write, &code);
  if (gif_ == nullptr) return failed(code);
  EGifSetGifVersion(gif_, true);
  global_ = global;
  // The global table has room for a transparent index past the colours;
  // its size sets the code size of every frame drawn with it.
  const auto map = colour_map(global, table_bits(global.size + 1));
  if (!map || EGifPutScreenDesc(gif_, width(), height(), 8, 0, map.get()) == GIF_ERROR) {
    return failed(gif_->Error);
  }
  // A file of its own, never kept, compresses the ways a frame could go.
  trial_ = EGifOpen(this, &GifAnimation::write_trial, &code);
  if (trial_ == nullptr) return failed(code);
  if (EGifPutScreenDesc(trial_, width(), height(), 8, 0, map.get()) == GIF_ERROR) {
    return failed(trial_->Error);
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
  return {};
}

// The rectangle of the indices that differ from those on show; empty when
// none does.
EdgeRect GifAnimation::changed(std::span<const std::uint8_t> indices) const {
  EdgeRect area{width_, height_, 0, 0};
  const auto width = static_cast<std::size_t>(width_);
  for (int y = 0; y < height_; ++y) {
    const std::uint8_t* now = indices.data() + static_cast<std::size_t>(y) * width;
    const std::uint8_t* before = previous_.data() + static_cast<std::size_t>(y) * width;
    if (std::memcmp(now, before, width) == 0) continue;
    // Only what lies outside the columns found so far needs a look.
    const auto first = std::mismatch(now, now + width, before).first - now;
    std::ptrdiff_t last = static_cast<std::ptrdiff_t>(width) - 1;
    while (last > first && now[last] == before[last]) --last;
    area.left = std::min(area.left, static_cast<int>(first));
    area.right = std::max(area.right, static_cast<int>(last) + 1);
    area.top = std::min(area.top, y);
    area.bottom = y + 1;
  }
  return area;
}

// An index that none of the area's changed pixels uses, to stand for "as
// before": the one past the palette's colours when the table has room,
// else one the area leaves free; none when it uses all 256.
int GifAnimation::transparent_index(std::span<const std::uint8_t> indices, const Palette& palette,
                                    const EdgeRect& area) const {
  if (palette.size < 256) return static_cast<int>(palette.size);
  std::bitset<256> used;
  const auto width = static_cast<std::size_t>(width_);
  for (int y = area.top; y < area.bottom; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * width;
    for (int x = area.left; x < area.right; ++x) {
      const std::size_t at = row + static_cast<std::size_t>(x);
      if (indices[at] != previous_[at]) used.set(indices[at]);
    }
    if (used.all()) return NO_TRANSPARENT_COLOR;
  }
  for (int i = 0; i < 256; ++i) {
    if (!used.test(static_cast<std::size_t>(i))) return i;
  }
  return NO_TRANSPARENT_COLOR;
}

// One row of the area as it goes out, before scaling. A pixel that kept its
// index may go as itself or as the transparent index, which shows the same:
// runs of at least `least_run` such pixels go transparent (0: none).
void GifAnimation::row_symbols(int y, const EdgeRect& area, int transparent, int least_run,
                               std::span<const std::uint8_t> indices, std::uint8_t* out) const {
  const std::size_t start = static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                            static_cast<std::size_t>(area.left);
  const std::uint8_t* now = indices.data() + start;
  const std::uint8_t* before = previous_.data() + start;
  const int n = area.right - area.left;
  if (transparent == NO_TRANSPARENT_COLOR || least_run == 0) {
    std::memcpy(out, now, static_cast<std::size_t>(n));
    return;
  }
  const auto clear = static_cast<std::uint8_t>(transparent);
  if (least_run == 1) {
    for (int x = 0; x < n; ++x) out[x] = now[x] == before[x] ? clear : now[x];
    return;
  }
  // Runs are found eight pixels at a time where they can be.
  std::memcpy(out, now, static_cast<std::size_t>(n));
  const auto word = [](const std::uint8_t* at) {
    std::uint64_t value = 0;
    std::memcpy(&value, at, sizeof value);
    return value;
  };
  const auto none_kept = [&](int x) {  // no byte of the eight alike
    const std::uint64_t differ = word(now + x) ^ word(before + x);
    return ((differ - 0x0101010101010101u) & ~differ & 0x8080808080808080u) == 0;
  };
  for (int x = 0; x < n;) {
    while (x + 8 <= n && none_kept(x)) x += 8;
    while (x < n && now[x] != before[x]) ++x;
    int end = x;  // of the run of pixels that kept their index
    while (end + 8 <= n && word(now + end) == word(before + end)) end += 8;
    while (end < n && now[end] == before[end]) ++end;
    if (end - x >= least_run) std::memset(out + x, clear, static_cast<std::size_t>(end - x));
    x = end;
  }
}

// The area's rows into `to`, each index repeated scale times both ways; a
// sample takes every kSampleEvery-th band of its rows, each row once.
Status GifAnimation::put_pixels(GifFileType* to, std::span<const std::uint8_t> indices,
                                const EdgeRect& area, int transparent, int least_run, bool sample) {
  const auto scale = static_cast<std::size_t>(scale_);
  const int out_width = (area.right - area.left) * scale_;
  std::uint8_t* row = scale == 1 ? line_.data() : symbols_.data();
  for (int y = area.top; y < area.bottom; ++y) {
    if (sample && !sampled_row(y - area.top)) continue;
    row_symbols(y, area, transparent, least_run, indices, row);
    if (scale > 1) {
      std::uint8_t* out = line_.data();
      for (int x = 0; x < area.right - area.left; ++x, out += scale)
        std::memset(out, row[x], scale);
    }
    // giflib masks the line to the code size in place, which leaves indices
    // of the table as they are: each repeat goes out from the same row.
    for (int k = 0; k < (sample ? 1 : scale_); ++k) {
      if (EGifPutLine(to, line_.data(), out_width) == GIF_ERROR) return failed(to->Error);
    }
  }
  return {};
}

// The compressed size of a sample of the area with runs of at least
// `least_run` unchanged pixels transparent.
Status GifAnimation::trial_size(std::span<const std::uint8_t> indices, const EdgeRect& area,
                                const ColorMapObject* local, int transparent, int least_run,
                                std::size_t& size) {
  int rows = 0;
  for (int y = 0; y < area.bottom - area.top; ++y) rows += sampled_row(y) ? 1 : 0;
  trial_written_ = 0;
  release_image_table(trial_);
  if (EGifPutImageDesc(trial_, 0, 0, (area.right - area.left) * scale_, rows, false, local) ==
      GIF_ERROR) {
    return failed(trial_->Error);
  }
  const std::size_t head = trial_written_;  // the descriptor, a table, the code size
  if (Status put = put_pixels(trial_, indices, area, transparent, least_run, true); !put) {
    return put;
  }
  size = trial_written_ - head;
  return {};
}

Status GifAnimation::add(std::span<const std::uint8_t> indices, const Palette& palette, bool whole,
                         int delay) {
  if (fault_) return *fault_;  // a failed file stays failed
  if (indices.size() < previous_.size()) return fail({Cause::misuse, "a frame of the wrong size"});
  if (delay < 0 || delay > kLongestDelay) {
    return fail({Cause::misuse, "a frame delay past what a GIF holds (655.35 s)"});
  }
  const bool first = gif_ == nullptr;
  if (first) {
    if (Status started = start(palette); !started) return started;
  }
  if (Status flushed = flush_held(); !flushed) return flushed;
  // Held until its delay is known: the frames after it that change nothing
  // lengthen it.
  holding_ = true;
  const Status put = put_frame(indices, palette, whole || first, delay);
  holding_ = false;
  held_delay_ = delay;
  return put;
}

Status GifAnimation::extend(std::int64_t delay) {
  if (fault_) return *fault_;
  if (held_.empty() || delay < 0) return fail({Cause::misuse, "no frame to lengthen"});
  held_delay_ += delay;
  return {};
}

Status GifAnimation::flush_held() {
  if (held_.empty()) return {};
  // The frame begins with its graphic control extension: 0x21 0xF9, the
  // block's size, its flags, then the delay.
  constexpr std::size_t kDelayAt = 4;
  if (held_.size() < kDelayAt + 2 || held_[0] != 0x21 || held_[1] != 0xF9) {
    return fail({Cause::failed, "a frame without its control block"});
  }
  std::int64_t rest = held_delay_;
  const auto delay = static_cast<int>(std::min<std::int64_t>(rest, kLongestDelay));
  held_[kDelayAt] = static_cast<std::uint8_t>(delay & 0xFF);
  held_[kDelayAt + 1] = static_cast<std::uint8_t>(delay >> 8);
  std::vector<std::uint8_t> bytes;
  bytes.swap(held_);
  held_delay_ = 0;
  try {
    if (Status taken = sink_(bytes); !taken) return fail(taken.error());
  } catch (const std::bad_alloc&) {
    return fail({Cause::out_of_memory, "out of memory"});
  }
  // Past the longest delay a GIF holds, frames of one unchanged pixel show
  // the picture on.
  for (rest -= delay; rest > 0; rest -= kLongestDelay) {
    const auto more = static_cast<int>(std::min<std::int64_t>(rest, kLongestDelay));
    if (Status put = put_frame(previous_, global_, false, more); !put) return put;
  }
  return {};
}

Status GifAnimation::put_frame(std::span<const std::uint8_t> indices, const Palette& palette,
                               bool whole, int delay) {
  const std::size_t pixels = previous_.size();
  const bool own = !same_palette(palette, global_);

  EdgeRect area{0, 0, width_, height_};
  int transparent = NO_TRANSPARENT_COLOR;
  if (!whole) {
    area = changed(indices);
    // The same picture: one pixel, shown as before.
    if (area.right <= area.left) area = {0, 0, 1, 1};
    transparent = transparent_index(indices, palette, area);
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
  if (own) {
    local = colour_map(palette, table_bits(palette.size));
    if (!local) return failed(E_GIF_ERR_NOT_ENOUGH_MEM);
  }
  release_image_table(gif_);
  if (EGifPutImageDesc(gif_, area.left * scale_, area.top * scale_,
                       (area.right - area.left) * scale_, (area.bottom - area.top) * scale_, false,
                       local.get()) == GIF_ERROR) {
    return failed(gif_->Error);
  }
  // Which unchanged pixels go transparent is left to the compression: all
  // of them suits pictures that keep large parts, only long runs noisy ones,
  // none pictures that move as a whole. Now and then each way is tried on a
  // sample of the rectangle and the smallest kept until the next try, which
  // comes later each time the same way wins.
  if (transparent != NO_TRANSPARENT_COLOR && frames_to_probe_-- == 0) {
    std::size_t best = 0;
    int chosen = least_run_;
    for (const int least_run : kLeastRuns) {
      std::size_t size = 0;
      if (Status tried = trial_size(indices, area, local.get(), transparent, least_run, size);
          !tried) {
        return tried;
      }
      if (least_run == kLeastRuns[0] || size < best) {
        best = size;
        chosen = least_run;
      }
    }
    probe_interval_ =
        chosen == least_run_ ? std::min(2 * probe_interval_, kProbeLongest) : kProbeFirst;
    frames_to_probe_ = probe_interval_ - 1;
    least_run_ = chosen;
  }
  if (Status put = put_pixels(gif_, indices, area, transparent, least_run_, false); !put) {
    return put;
  }
  if (indices.data() != previous_.data()) std::memcpy(previous_.data(), indices.data(), pixels);
  return {};
}

Status GifAnimation::finish() {
  if (fault_) return *fault_;
  if (gif_ == nullptr) return fail({Cause::misuse, "no frame"});
  if (Status flushed = flush_held(); !flushed) return flushed;
  int code = 0;
  const int closed = EGifCloseFile(gif_, &code);
  gif_ = nullptr;
  if (fault_) return *fault_;  // the sink's
  if (closed == GIF_ERROR) return failed(code);
  return {};
}

}  // namespace zoetra::share
