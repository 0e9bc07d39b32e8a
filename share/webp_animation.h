// Animated WebP, lossless, the one WebP writer of zoetra-view's export and
// of the web page. The first frame is stored whole; each later one stores
// just the rectangle that changed since the one before, either as its own
// pixels or laid over the picture on show with the pixels that stayed the
// same made transparent, whichever libwebp's encoder makes smaller: some
// frames are encoded both ways, and unless the two come close (but not
// very close) the frames after them are encoded in the smaller way only. A frame that changes
// nothing lengthens the one before. Frames are encoded one by one and put together with libwebpmux.
//
// Each frame is encoded on a thread of its own while the next ones are
// added, as many at once as there are processors and as a budget of memory
// allows; a large rectangle (a scaled-up picture) is encoded alone, its two
// ways one after the other, and beyond some 8 million pixels with less of
// the encoder's search, which would take a third more memory. What is held:
// the pictures of the frames in flight at their own size (the pixels are
// widened only into the rectangle being encoded), the encoder's work on
// those rectangles, and the encoded frames (the file's bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "anim/frame_image.h"
#include "common/geometry.h"
#include "share/fault.h"

struct WebPMux;

namespace zoetra::share {

class WebpAnimation {
 public:
  // Pictures of width x height, each pixel shown as a square of scale x
  // scale, played on and on.
  WebpAnimation(int width, int height, int scale = 1);
  ~WebpAnimation();
  WebpAnimation(const WebpAnimation&) = delete;
  WebpAnimation& operator=(const WebpAnimation&) = delete;

  // A picture of width x height, shown from `start_ms` until the next one
  // starts. Sizes the animation cannot take fail the first call. After a
  // failure every call returns that first fault.
  Status add(const anim::FrameImage& picture, std::int64_t start_ms);
  // The whole file, the last picture shown until `end_ms`.
  Result<std::vector<std::uint8_t>> finish(std::int64_t end_ms);

  // An encoded frame waiting for its duration: its bitstream, where it lies
  // and whether it is laid over the picture on show.
  struct Frame {
    std::vector<std::uint8_t> bitstream;
    Rect rect;
    bool blend = false;
    std::int64_t start = 0;
  };

 private:
  struct Job;  // one frame's encoding
  // What a frame encoded both ways found: which was smaller, and whether
  // that settles the way of the frames after it.
  struct Trial {
    bool blend = false;
    bool settles = false;
  };

  // The first fault, kept: every later call returns it.
  Fault fail(Fault fault);
  Status start_job(const anim::FrameImage& picture, std::int64_t start_ms);
  void choose_way(Job& job);
  Status complete_oldest();
  Status push(const Frame& frame, std::int64_t duration);

  int width_;  // of the pictures
  int height_;
  int scale_;
  unsigned threads_ = 1;      // jobs running at once at most
  bool own_threads_ = false;  // whether jobs run on threads of their own
  WebPMux* mux_ = nullptr;
  std::shared_ptr<const std::vector<std::uint32_t>> shown_;  // the last picture, as ARGB
  std::int64_t last_start_ = 0;
  std::deque<std::unique_ptr<Job>> jobs_;  // in the order of their frames
  std::size_t jobs_memory_ = 0;
  int deltas_ = 0;  // frames after the first given to jobs
  std::deque<std::pair<int, std::shared_ptr<const Trial>>> trials_;  // by frame index
  std::optional<Frame> waiting_;  // encoded, the next frame's start not known yet
  int pushed_ = 0;                // frames in the mux
  std::optional<Fault> fault_;
};

}  // namespace zoetra::share
