// Round trip: pictures made from the input are written by the animation
// writer, read back by the reader and must come out exactly as they went in.
//
// The input is a list of edits. A zero byte ends the current picture and
// starts the next (which begins as a copy of the one before); any other byte
// c is followed by a 3-byte stream position and a 2-byte pixel value: c below
// 128 paints a run of c equal pixels, c from 128 on paints (c - 127) * 8
// pixels that all differ from their neighbours. The writer gets the pictures
// in order and, as the converter does, a closing frame back to the first.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "anim/reader.h"
#include "anim/writer.h"
#include "common/canvas.h"
#include "fuzz/require.h"

namespace {

using zoetra::FrameCanvas;
using zoetra::HiColor;

constexpr std::size_t kMaxPictures = 12;
constexpr std::uint16_t kSpeed = 7;

using zoetra::fuzzing::require;

// Walks the edit list one picture at a time.
class Pictures {
 public:
  explicit Pictures(std::span<const std::uint8_t> edits) : edits_(edits) {}

  // Applies the next picture's edits to `canvas`; false once the input is used up.
  bool next(FrameCanvas& canvas) {
    if (at_ >= edits_.size() || count_ == kMaxPictures) return false;
    while (at_ < edits_.size()) {
      const std::uint8_t c = edits_[at_++];
      if (c == 0) break;
      if (edits_.size() - at_ < 5) {
        at_ = edits_.size();
        break;
      }
      const std::size_t position = (std::size_t{edits_[at_]} | std::size_t{edits_[at_ + 1]} << 8 |
                                    std::size_t{edits_[at_ + 2]} << 16) %
                                   zoetra::kStreamLength;
      const auto value = static_cast<HiColor>(edits_[at_ + 3] | edits_[at_ + 4] << 8);
      at_ += 5;
      const bool varied = c >= 128;
      const std::size_t length =
          std::min<std::size_t>(varied ? (c - 127u) * 8u : c, zoetra::kStreamLength - position);
      for (std::size_t i = 0; i < length; ++i) {
        canvas.pixels[position + i] = varied ? static_cast<HiColor>(value + i * 0x9E37u) : value;
      }
    }
    ++count_;
    return true;
  }

 private:
  std::span<const std::uint8_t> edits_;
  std::size_t at_ = 0;
  std::size_t count_ = 0;
};

std::size_t differences(const FrameCanvas& a, const FrameCanvas& b) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < zoetra::kStreamLength; ++i) n += a.pixels[i] != b.pixels[i];
  return n;
}

struct Canvases {
  std::array<FrameCanvas, kMaxPictures> pictures;
  FrameCanvas previous;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto c = std::make_unique<Canvases>();
  const std::span<const std::uint8_t> edits(data, size);

  // Write: key frame, one delta frame per later picture, closing frame.
  Pictures pictures(edits);
  std::vector<const FrameCanvas*> order;
  c->pictures[0].clear();
  while (order.size() < kMaxPictures) {
    FrameCanvas& picture = c->pictures[order.size()];
    if (!order.empty()) picture = *order.back();
    if (!pictures.next(picture)) break;
    order.push_back(&picture);
  }
  if (order.empty()) return 0;
  const auto encoded = zoetra::anim::encode_animation(order, {.speed = kSpeed});
  require(encoded.ok());
  const std::size_t deltas = order.size();

  // Read back, comparing every frame with the picture it came from.
  const std::span<const std::uint8_t> file(*encoded);
  c->previous.clear();
  std::size_t frame = 0;
  const auto walked = zoetra::anim::walk_animation(
      file, [&](const zoetra::anim::FrameImage& picture, const zoetra::anim::FrameInfo& info) {
        require(info.index == frame);
        const FrameCanvas& current = *order[frame % order.size()];
        const auto words = picture.words();
        require(
            std::equal(words.begin(), words.end(), current.pixels.begin(), current.pixels.end()));
        if (frame > 0) require(info.pixels_changed == differences(c->previous, current));
        c->previous = current;
        ++frame;
        return true;
      });
  require(walked.status.ok());
  require(walked.header->own.frame_count == deltas);
  require(walked.header->own.speed == kSpeed);
  require(frame == deltas + 1);
  require(walked.frames_in_file == deltas + 1);
  return 0;
}
