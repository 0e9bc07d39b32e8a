#include "anim/frame_cursor.h"

#include <algorithm>
#include <cassert>

namespace zoetra::anim {

namespace {
constexpr std::size_t kMinInterval = 16;  // frames from one kept picture to the next, at least
constexpr std::size_t kMaxKept = 16;      // pictures kept besides the one on show
// Fewer of large pictures: the kept ones stay within this.
constexpr std::size_t kMaxKeptBytes = std::size_t{256} << 20;
// None of a picture larger than this: the one on show is the only one held.
constexpr std::size_t kMaxKeptPicture = std::size_t{16} << 20;
}  // namespace

OpenedCursor FrameCursor::open(std::span<const std::uint8_t> file) {
  OpenedCursor opened;
  std::unique_ptr<FrameCursor> cursor(new FrameCursor());
  cursor->file_ = file;
  if (const auto header = read_header(file)) {
    const std::size_t total = header->frames_expected();
    const std::size_t bytes_each = std::max<std::size_t>(
        1, static_cast<std::size_t>(header->width) * static_cast<std::size_t>(header->height) *
               (header->image_kind() == ImageKind::indexed ? 1 : 2));
    cursor->keeps_ = bytes_each <= kMaxKeptPicture;
    const std::size_t kept = std::clamp<std::size_t>(kMaxKeptBytes / bytes_each, 1, kMaxKept);
    cursor->interval_ = std::max(kMinInterval, (total + kept - 1) / kept);
  }
  const WalkResult walked =
      walk_animation(file, [&](const FrameImage& picture, const FrameInfo& info) {
        cursor->offsets_.push_back(info.offset);
        if (cursor->keeps_ && info.index % cursor->interval_ == 0) {
          cursor->kept_.push_back(picture);
        }
        return true;
      });
  opened.status = walked.status;
  if (cursor->offsets_.empty()) return opened;
  cursor->header_ = *walked.header;
  cursor->frames_in_file_ = walked.frames_in_file;
  cursor->closes_loop_ = walked.closes_loop;
  if (!cursor->keeps_) cursor->interval_ = cursor->offsets_.size();
  // The walk's own picture may hold part of a damaged frame: the last good
  // one is decoded again from the nearest kept picture.
  const std::size_t last = cursor->offsets_.size() - 1;
  cursor->restart(last / cursor->interval_);
  cursor->seek(last);
  opened.cursor = std::move(cursor);
  return opened;
}

void FrameCursor::restart(std::size_t kept) {
  index_ = kept * interval_;
  if (keeps_) {
    image_ = kept_[kept];
    return;
  }
  // From the first frame again, decoded onto a black picture.
  if (image_.pixel_count() == 0) {
    image_ = blank_image(header_);
  } else {
    image_.clear();
    image_.palette() = Palette{};
  }
  [[maybe_unused]] const auto decoded = decode_frame(file_, header_, 0, offsets_[0], image_);
  assert(decoded.ok());
}

const FrameImage& FrameCursor::seek(std::size_t k) {
  assert(k < frames());
  k = std::min(k, frames() - 1);
  if (k == index_) return image_;
  const std::size_t base = k / interval_ * interval_;
  if (index_ > k || index_ < base) restart(k / interval_);
  while (index_ < k) {
    // These frames decoded without fault when the cursor opened, and the
    // bytes have not changed since.
    [[maybe_unused]] const auto decoded =
        decode_frame(file_, header_, index_ + 1, offsets_[index_ + 1], image_);
    assert(decoded.ok());
    ++index_;
  }
  return image_;
}

}  // namespace zoetra::anim
