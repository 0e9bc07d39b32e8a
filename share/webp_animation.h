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
//
// Where threads cannot be had (the web page's module), frames can be
// encoded elsewhere instead: each frame's work is handed out, done by
// encode() in another instance of the module, and given back; the file is
// the same, since which way a frame takes never depends on when its trial
// was done.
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
  // scale, played on and on. With `elsewhere` above 0 the frames are not
  // encoded here: up to that many at a time are handed out (take_work()).
  WebpAnimation(int width, int height, int scale = 1, unsigned elsewhere = 0);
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

  // One frame's encoding: `rect` of the next picture widened `scale` times,
  // stored whole (the first frame), as its own pixels (plain), laid over
  // the picture on show (blended), or both ways to find the smaller.
  struct Work {
    enum class Way { first, both, plain, blended };
    int id = 0;
    int width = 0;  // of the pictures
    int scale = 1;
    Rect rect;
    Way way = Way::both;
    std::shared_ptr<const std::vector<std::uint32_t>> shown;  // ARGB, width x height
    std::shared_ptr<const std::vector<std::uint32_t>> next;

    // The same work with pictures cut down to the pixels its rectangle
    // shows, to hand out in fewer bytes.
    Work cropped() const;
  };
  // What the work gave: the frame's bitstream and way, and for one encoded
  // both ways whether that settles the way of the frames after it.
  struct Done {
    int id = 0;
    std::vector<std::uint8_t> bitstream;
    bool blend = false;
    bool settles = false;
    int error = 0;  // libwebp's code, 0 when encoded
  };
  static Done encode(const Work& work);

  // Frames encoded elsewhere. The oldest work not yet handed out; nothing
  // when all are. Then the work whose result add() (or, `finishing`,
  // finish()) needs before it goes on, by id; nothing when none is. A result
  // is given back, in any order, with give_back(). A work not given back
  // when it is needed is done here.
  std::optional<Work> take_work();
  std::optional<int> awaiting(bool finishing = false) const;
  void give_back(Done done);
  // The works done here because they were needed before they came back.
  std::size_t done_here() const { return done_here_; }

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
  std::optional<int> settling_trial(int index) const;
  Status complete_oldest();
  Status push(const Frame& frame, std::int64_t duration);

  int width_;  // of the pictures
  int height_;
  int scale_;
  unsigned threads_ = 1;      // jobs running at once at most
  bool own_threads_ = false;  // whether jobs run on threads of their own
  bool elsewhere_ = false;    // whether jobs are handed out instead
  int next_id_ = 0;
  std::size_t done_here_ = 0;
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
