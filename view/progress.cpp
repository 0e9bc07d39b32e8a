/*
 * Redraws a counter over itself on one line and remembers the widest text drawn, so that a shorter
 * redraw and the final wipe both cover what was there.
 */
#include "view/progress.h"

#include <algorithm>

namespace zoetra::view {

Progress::Progress(std::ostream* stream, std::string_view label, std::size_t total)
    : stream_(stream), label_(label), total_(total) {}

Progress::~Progress() {
  clear();
}

void Progress::update(std::size_t done) {
  if (stream_ == nullptr || total_ == 0) return;
  const std::size_t percent = done * 100 / total_;
  // With 300 frames, 3, 4 and 5 all come to 1 percent, and only the first of them is drawn.
  if (percent == last_percent_ && done != total_) return;
  last_percent_ = percent;
  const std::string line =
      label_ + ": frame " + std::to_string(done) + " of " + std::to_string(total_);
  *stream_ << '\r' << line;
  if (line.size() < drawn_width_) *stream_ << std::string(drawn_width_ - line.size(), ' ');
  drawn_width_ = std::max(drawn_width_, line.size());
  stream_->flush();
}

void Progress::clear() {
  if (stream_ == nullptr || drawn_width_ == 0) return;
  *stream_ << '\r' << std::string(drawn_width_, ' ') << '\r';
  stream_->flush();
  drawn_width_ = 0;
  // Matches no percentage, so the next update() draws again.
  last_percent_ = static_cast<std::size_t>(-1);
}

}  // namespace zoetra::view
