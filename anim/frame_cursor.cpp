#include "anim/frame_cursor.h"

#include <algorithm>
#include <cassert>

namespace zoetra::anim {

namespace {
constexpr std::size_t kMinInterval = 16;  // frames from one kept canvas to the next, at least
constexpr std::size_t kMaxKept = 16;      // canvases kept besides the one on show
}  // namespace

FrameCursor::FrameCursor(const AnimationReader& reader)
    : reader_(reader), header_(reader.header()) {}

OpenedCursor FrameCursor::open(std::span<const std::uint8_t> file) {
  OpenedCursor opened;
  AnimationReader reader(file);
  if ((opened.fault = reader.read_header())) return opened;

  std::unique_ptr<FrameCursor> cursor(new FrameCursor(reader));
  const std::size_t total = reader.frames_total();
  cursor->interval_ = std::max(kMinInterval, (total + kMaxKept - 1) / kMaxKept);
  cursor->offsets_.reserve(total);

  FrameCanvas& canvas = *cursor->canvas_;
  while (!reader.at_end()) {
    FrameInfo info;
    if ((opened.fault = reader.next_frame(canvas, &info))) break;
    cursor->offsets_.push_back(info.offset);
    if (info.index % cursor->interval_ == 0) {
      cursor->kept_.push_back(std::make_unique<FrameCanvas>(canvas));
    }
  }
  if (!opened.fault) opened.fault = reader.finish();
  if (cursor->offsets_.empty()) return opened;
  cursor->index_ = cursor->offsets_.size() - 1;
  opened.cursor = std::move(cursor);
  return opened;
}

const FrameCanvas& FrameCursor::seek(std::size_t k) {
  assert(k < frames());
  k = std::min(k, frames() - 1);
  if (k == index_) return *canvas_;
  const std::size_t base = k / interval_ * interval_;
  if (index_ > k || index_ < base) {
    *canvas_ = *kept_[k / interval_];
    index_ = base;
  }
  if (index_ < k) reader_.seek_frame(index_ + 1, offsets_[index_ + 1]);
  while (index_ < k) {
    // These frames decoded without fault when the cursor opened, and the
    // bytes have not changed since.
    [[maybe_unused]] const auto fault = reader_.next_frame(*canvas_);
    assert(!fault);
    ++index_;
  }
  return *canvas_;
}

}  // namespace zoetra::anim
