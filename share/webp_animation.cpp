#include "share/webp_animation.h"

#include <webp/encode.h>
#include <webp/mux.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cstring>
#include <new>
#include <span>
#include <utility>

// The page's build has no threads; there both ways are encoded in turn.
#if !defined(__EMSCRIPTEN__) || defined(__EMSCRIPTEN_PTHREADS__)
#include <sys/resource.h>

#include <thread>
#define ZOETRA_WEBP_THREADS 1
#endif

namespace zoetra::share {

namespace {

// A frame's duration is a 24-bit count of milliseconds.
constexpr std::int64_t kLongestFrame = (std::int64_t{1} << 24) - 1;
// The largest side of a WebP picture.
constexpr int kLargestSide = 16383;
// The encoder's effort (its "quality" when lossless): below 25 it leaves out
// its costliest search for matches, which takes 6 bytes a pixel more, on
// rectangles above kThoroughPixels.
constexpr float kThoroughEffort = 75;
constexpr float kQuickEffort = 24;
constexpr std::size_t kThoroughPixels = std::size_t{1} << 23;
// What an encoding takes, measured at the worst: some 24 MB whatever the
// size (its tables), and bytes a pixel of its rectangle (the picture given
// to the encoder included). The jobs in flight take at most kJobsMemory
// together; a job larger than that runs alone.
constexpr std::size_t kJobBytes = std::size_t{24} << 20;
constexpr std::size_t kThoroughBytes = 22;
constexpr std::size_t kQuickBytes = 16;
constexpr std::size_t kJobsMemory = std::size_t{128} << 20;
// Which way stores a frame smaller mostly holds from one frame to the next:
// a frame encoded both ways (a trial) settles the way of the frames after
// it when one way came out at least a twentieth smaller, or when the two
// came within a hundredth of each other (either will then do). The frames from
// kTrialLag after a trial up to kTrialEvery take its way; the lag leaves the
// trial time to finish beside the frames in flight, and since it is counted
// in frames, not in time, the file is the same whatever the threads.
constexpr int kTrialEvery = 16;
constexpr int kTrialLag = 4;
constexpr std::size_t kClearWin = 20;  // a twentieth
constexpr std::size_t kNearTie = 100;

std::size_t area(const Rect& rect) {
  return static_cast<std::size_t>(rect.width) * static_cast<std::size_t>(rect.height);
}

// The smallest rectangle holding every pixel in which pictures `a` and `b`
// of width x height differ; empty when they are the same.
Rect changed(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b, int width,
             int height) {
  const auto w = static_cast<std::size_t>(width);
  const auto same_row = [&](int y) {
    const auto row = static_cast<std::size_t>(y);
    return std::equal(a.begin() + static_cast<std::ptrdiff_t>(row * w),
                      a.begin() + static_cast<std::ptrdiff_t>((row + 1) * w),
                      b.begin() + static_cast<std::ptrdiff_t>(row * w));
  };
  int top = 0;
  while (top < height && same_row(top)) ++top;
  if (top == height) return {};
  int bottom = height - 1;
  while (same_row(bottom)) --bottom;
  int left = width;
  int right = -1;
  for (int y = top; y <= bottom; ++y) {
    const std::uint32_t* pa = a.data() + static_cast<std::size_t>(y) * w;
    const std::uint32_t* pb = b.data() + static_cast<std::size_t>(y) * w;
    int x = 0;
    while (x < left && pa[x] == pb[x]) ++x;
    left = x;
    int r = width - 1;
    while (r > right && pa[r] == pb[r]) --r;
    right = r;
  }
  return {left, top, right - left + 1, bottom - top + 1};
}

// A frame's offsets are stored halved: an odd one moves a pixel up or left.
Rect on_even_offsets(Rect rect) {
  rect.width += rect.x & 1;
  rect.height += rect.y & 1;
  rect.x &= ~1;
  rect.y &= ~1;
  return rect;
}

int append(const std::uint8_t* data, std::size_t size, const WebPPicture* picture) {
  auto* bytes = static_cast<std::vector<std::uint8_t>*>(picture->custom_ptr);
  try {
    bytes->insert(bytes->end(), data, data + size);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

Fault out_of_memory() {
  return {Cause::out_of_memory, "out of memory"};
}

Fault encoding_fault(WebPEncodingError code) {
  switch (code) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BAD_WRITE:  // the only writer is into memory
      return out_of_memory();
    default:
      return {Cause::failed, "libwebp cannot encode a frame (error " +
                                 std::to_string(static_cast<int>(code)) + ")"};
  }
}

Fault mux_fault(WebPMuxError code) {
  if (code == WEBP_MUX_MEMORY_ERROR) return out_of_memory();
  return {Cause::failed, "libwebpmux cannot assemble the file (error " +
                             std::to_string(static_cast<int>(code)) + ")"};
}

// One way of storing a frame, encoded.
struct Encoded {
  std::vector<std::uint8_t> bytes;
  WebPEncodingError error = VP8_ENC_OK;
};

// The pictures a frame is made from: the one on show and the next, of
// width x height, each pixel widened to scale x scale.
struct Pictures {
  std::span<const std::uint32_t> shown;
  std::span<const std::uint32_t> next;
  int width;
  int scale;
};

// `rect` of the next picture, widened, into `picture`; with `blend`, the
// pixels that stay as shown are transparent.
void fill(const Pictures& pictures, const Rect& rect, bool blend, WebPPicture& picture) {
  const auto w = static_cast<std::size_t>(pictures.width);
  for (int y = 0; y < rect.height; ++y) {
    std::uint32_t* row = picture.argb + static_cast<std::ptrdiff_t>(y) * picture.argb_stride;
    const int source_y = (rect.y + y) / pictures.scale;
    if (y > 0 && (rect.y + y - 1) / pictures.scale == source_y) {
      std::memcpy(row, row - picture.argb_stride, static_cast<std::size_t>(rect.width) * 4);
      continue;
    }
    const std::uint32_t* next = pictures.next.data() + static_cast<std::size_t>(source_y) * w;
    const std::uint32_t* shown = pictures.shown.data() + static_cast<std::size_t>(source_y) * w;
    for (int x = 0; x < rect.width; ++x) {
      const auto source_x = static_cast<std::size_t>((rect.x + x) / pictures.scale);
      const std::uint32_t pixel = next[source_x];
      row[x] = blend && shown[source_x] == pixel ? 0 : pixel;
    }
  }
}

bool thorough(const Rect& rect) {
  return area(rect) <= kThoroughPixels;
}

Encoded encode_way(const Pictures& pictures, const Rect& rect, bool blend) {
  WebPConfig config;
  WebPPicture picture;
  Encoded out;
  if (!WebPConfigInit(&config) || !WebPPictureInit(&picture)) {
    out.error = VP8_ENC_ERROR_INVALID_CONFIGURATION;
    return out;
  }
  config.lossless = 1;
  config.quality = thorough(rect) ? kThoroughEffort : kQuickEffort;
  config.method = 4;
  config.thread_level = 1;
  picture.use_argb = 1;
  picture.width = rect.width;
  picture.height = rect.height;
  if (!WebPPictureAlloc(&picture)) {
    out.error = VP8_ENC_ERROR_OUT_OF_MEMORY;
    return out;
  }
  fill(pictures, rect, blend, picture);
  picture.writer = append;
  picture.custom_ptr = &out.bytes;
  if (!WebPEncode(&config, &picture)) out.error = picture.error_code;
  WebPPictureFree(&picture);
  return out;
}

}  // namespace

WebpAnimation::Work WebpAnimation::Work::cropped() const {
  // The pictures' pixels the rectangle widens, and the rectangle moved by a
  // whole number of them, so that each output pixel keeps its source.
  const int left = rect.x / scale;
  const int top = rect.y / scale;
  const int right = (rect.x + rect.width - 1) / scale + 1;
  const int bottom = (rect.y + rect.height - 1) / scale + 1;
  Work out = *this;
  out.width = right - left;
  out.rect.x -= left * scale;
  out.rect.y -= top * scale;
  const auto cut = [&](const std::vector<std::uint32_t>& picture) {
    auto part = std::make_shared<std::vector<std::uint32_t>>();
    part->reserve(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(bottom - top));
    for (int y = top; y < bottom; ++y) {
      const auto row = picture.begin() + static_cast<std::ptrdiff_t>(y) * width;
      part->insert(part->end(), row + left, row + right);
    }
    return part;
  };
  out.shown = cut(*shown);
  out.next = shown == next ? out.shown : cut(*next);
  return out;
}

WebpAnimation::Done WebpAnimation::encode(const Work& work) {
  const Pictures pictures{*work.shown, *work.next, work.width, work.scale};
  Done done;
  done.id = work.id;
  if (work.way != Work::Way::both) {
    done.blend = work.way == Work::Way::blended;
    Encoded one = encode_way(pictures, work.rect, done.blend);
    done.error = static_cast<int>(one.error);
    done.bitstream = std::move(one.bytes);
    return done;
  }
  Encoded plain = encode_way(pictures, work.rect, false);
  if (plain.error != VP8_ENC_OK) {
    done.error = static_cast<int>(plain.error);
    return done;
  }
  Encoded blended = encode_way(pictures, work.rect, true);
  done.error = static_cast<int>(blended.error);
  done.blend = blended.bytes.size() <= plain.bytes.size();
  const std::size_t smaller = std::min(plain.bytes.size(), blended.bytes.size());
  const std::size_t larger = std::max(plain.bytes.size(), blended.bytes.size());
  const std::size_t margin = larger - smaller;
  done.settles = margin * kClearWin >= smaller || margin * kNearTie < smaller;
  done.bitstream = std::move(done.blend ? blended.bytes : plain.bytes);
  return done;
}

// One frame's encoding: the next picture's rectangle, the first one whole,
// a later one in whichever way is smaller, on a thread of its own if one
// can start, or elsewhere.
struct WebpAnimation::Job {
  Work work;
  Frame frame;
  int index = -1;                // among the frames after the first
  std::shared_ptr<Trial> trial;  // a frame encoded both ways: what it found
  bool alone = false;            // whether no other job could run beside it
  std::size_t memory = 0;        // what it may take
  WebPEncodingError error = VP8_ENC_OK;
  bool handed_out = false;
  bool done = false;
#ifdef ZOETRA_WEBP_THREADS
  std::thread thread;
#endif

  ~Job() {
    join();
  }

  void start([[maybe_unused]] bool own_thread) {
#ifdef ZOETRA_WEBP_THREADS
    if (own_thread) {
      try {
        thread = std::thread([this] { run(); });
        return;
      } catch (const std::exception&) {
        // No thread: the work is done here.
      }
    }
#endif
    run();
  }

  void join() {
#ifdef ZOETRA_WEBP_THREADS
    if (thread.joinable()) thread.join();
#endif
  }

  // Once it returns the job is done: its thread has ended, or a job handed
  // out and not given back has been done here. True in that last case.
  bool wait() {
    join();
    if (done) return false;
    run();
    return true;
  }

  void run() {
    apply(encode(work));
  }

  void apply(Done result) {
    error = static_cast<WebPEncodingError>(result.error);
    frame.bitstream = std::move(result.bitstream);
    frame.blend = result.blend;
    if (trial) {
      trial->blend = result.blend;
      trial->settles = result.settles;
    }
    done = true;
  }
};

WebpAnimation::WebpAnimation(int width, int height, int scale, unsigned elsewhere)
    : width_(width), height_(height), scale_(scale) {
  if (width <= 0 || height <= 0 || scale <= 0 || width > kLargestSide / scale ||
      height > kLargestSide / scale) {
    fault_ = Fault{Cause::misuse, "WebP holds pictures of at most " + std::to_string(kLargestSide) +
                                      " x " + std::to_string(kLargestSide) + " pixels"};
    return;
  }
  mux_ = WebPMuxNew();
  if (mux_ == nullptr) {
    fault_ = out_of_memory();
    return;
  }
  if (elsewhere > 0) {
    threads_ = elsewhere;
    elsewhere_ = true;
    return;
  }
#ifdef ZOETRA_WEBP_THREADS
  // Each thread's pool of memory reserves address space of its own (64 MB
  // with glibc): under a limit on address space the frames are encoded on
  // the calling thread, one at a time.
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    threads_ = std::max(1u, std::thread::hardware_concurrency());
    own_threads_ = true;
  }
#endif
}

WebpAnimation::~WebpAnimation() {
  jobs_.clear();  // each waits for its thread
  if (mux_ != nullptr) WebPMuxDelete(mux_);
}

Fault WebpAnimation::fail(Fault fault) {
  if (!fault_) fault_ = std::move(fault);
  return *fault_;
}

Status WebpAnimation::add(const anim::FrameImage& picture, std::int64_t start_ms) {
  if (fault_) return *fault_;
  if (mux_ == nullptr) return fail({Cause::misuse, "the file is finished"});
  if (picture.width() != width_ || picture.height() != height_) {
    return fail({Cause::misuse, "a picture of " + std::to_string(picture.width()) + " x " +
                                    std::to_string(picture.height()) + " in an animation of " +
                                    std::to_string(width_) + " x " + std::to_string(height_)});
  }
  if (shown_ && start_ms < last_start_) {
    return fail({Cause::misuse, "the frames are out of time order"});
  }
  try {
    return start_job(picture, start_ms);
  } catch (const std::bad_alloc&) {
    if (jobs_.empty() && threads_ == 1) return fail(out_of_memory());
  }
  // Short of memory beside the jobs in flight: again once they are done,
  // and one at a time from here on.
  threads_ = 1;
  own_threads_ = false;
  while (!jobs_.empty()) {
    if (Status done = complete_oldest(); !done) return done;
  }
  try {
    return start_job(picture, start_ms);
  } catch (const std::bad_alloc&) {
    return fail(out_of_memory());
  }
}

// The picture's frame, as a job once the jobs in flight leave room for it.
Status WebpAnimation::start_job(const anim::FrameImage& picture, std::int64_t start_ms) {
  const auto w = static_cast<std::size_t>(width_);
  auto next = std::make_shared<std::vector<std::uint32_t>>(w * static_cast<std::size_t>(height_));
  std::vector<std::uint8_t> rgb(w * 3);
  for (int y = 0; y < height_; ++y) {
    picture.rgb_row(y, rgb.data());
    std::uint32_t* row = next->data() + static_cast<std::size_t>(y) * w;
    for (std::size_t x = 0; x < w; ++x) {
      row[x] = 0xff000000u | std::uint32_t{rgb[3 * x]} << 16 | std::uint32_t{rgb[3 * x + 1]} << 8 |
               rgb[3 * x + 2];
    }
  }
  auto job = std::make_unique<Job>();
  const bool first = !shown_;
  job->work.way = first ? Work::Way::first : Work::Way::both;
  Rect rect{0, 0, width_, height_};
  if (!first) {
    rect = changed(*shown_, *next, width_, height_);
    if (rect.empty()) return {};  // the frame before lasts longer
  }
  job->frame.rect = on_even_offsets(
      {rect.x * scale_, rect.y * scale_, rect.width * scale_, rect.height * scale_});
  job->frame.start = start_ms;
  if (!first) choose_way(*job);
  job->memory = kJobBytes +
                area(job->frame.rect) * (thorough(job->frame.rect) ? kThoroughBytes : kQuickBytes);
  // Jobs done elsewhere take their memory there, one at a time each.
  const auto full = [&] {
    return jobs_.size() >= threads_ || (!elsewhere_ && jobs_memory_ + job->memory > kJobsMemory);
  };
  while (!jobs_.empty() && full()) {
    if (Status done = complete_oldest(); !done) return done;
  }
#ifdef __GLIBC__
  // What the frames before took, each thread's pool keeps: handed back
  // before a frame that takes more than all of them together.
  if (job->memory > kJobsMemory) malloc_trim(0);
#endif
  job->alone = jobs_.empty() && threads_ == 1;
  job->work.id = next_id_++;
  job->work.width = width_;
  job->work.scale = scale_;
  job->work.rect = job->frame.rect;
  job->work.shown = shown_ ? shown_ : next;
  job->work.next = next;
  jobs_.push_back(std::move(job));
  shown_ = std::move(next);
  last_start_ = start_ms;
  jobs_memory_ += jobs_.back()->memory;
  if (!elsewhere_) jobs_.back()->start(own_threads_);
  return {};
}

std::optional<WebpAnimation::Work> WebpAnimation::take_work() {
  for (const std::unique_ptr<Job>& job : jobs_) {
    if (job->handed_out || job->done) continue;
    job->handed_out = true;
    return job->work;
  }
  return std::nullopt;
}

std::optional<int> WebpAnimation::awaiting(bool finishing) const {
  const auto pending = [](const std::unique_ptr<Job>& job) { return !job->done; };
  if (finishing) {
    const auto found = std::find_if(jobs_.begin(), jobs_.end(), pending);
    return found == jobs_.end() ? std::nullopt : std::optional<int>((*found)->work.id);
  }
  // The next frame may take the way of a trial: known once that is done.
  if (const std::optional<int> trial = settling_trial(deltas_)) {
    for (const std::unique_ptr<Job>& job : jobs_) {
      if (job->index == *trial && pending(job)) return job->work.id;
    }
  }
  if (jobs_.size() >= threads_ && pending(jobs_.front())) return jobs_.front()->work.id;
  return std::nullopt;
}

void WebpAnimation::give_back(Done done) {
  for (const std::unique_ptr<Job>& job : jobs_) {
    if (job->work.id == done.id && !job->done) job->apply(std::move(done));
  }
}

// The trial whose way frame `index` takes if it settles: the last at least
// kTrialLag frames before it, if no more than kTrialEvery; nothing when none is.
std::optional<int> WebpAnimation::settling_trial(int index) const {
  std::size_t at = 0;
  while (at + 1 < trials_.size() && trials_[at + 1].first <= index - kTrialLag) ++at;
  if (at < trials_.size() && trials_[at].first <= index - kTrialLag &&
      index - trials_[at].first < kTrialEvery) {
    return trials_[at].first;
  }
  return std::nullopt;
}

// Each frame after the first is a trial, or takes the way of the last trial
// at least kTrialLag frames before it if that one settles it and is recent.
void WebpAnimation::choose_way(Job& job) {
  job.index = deltas_++;
  while (trials_.size() > 1 && trials_[1].first <= job.index - kTrialLag) trials_.pop_front();
  if (const std::optional<int> index = settling_trial(job.index)) {
    for (const std::unique_ptr<Job>& other : jobs_) {
      // What it found is known once it is done.
      if (other->index == *index && other->wait() && elsewhere_) ++done_here_;
    }
    const Trial& trial = *trials_.front().second;
    if (trial.settles) {
      job.work.way = trial.blend ? Work::Way::blended : Work::Way::plain;
      return;
    }
  }
  job.trial = std::make_shared<Trial>();
  trials_.emplace_back(job.index, job.trial);
}

// The oldest job's frame waits for its duration; the one before it goes
// into the mux.
Status WebpAnimation::complete_oldest() {
  const std::unique_ptr<Job> job = std::move(jobs_.front());
  jobs_.pop_front();
  if (job->wait() && elsewhere_) ++done_here_;
  jobs_memory_ -= job->memory;
  const bool short_of_memory = job->error == VP8_ENC_ERROR_OUT_OF_MEMORY ||
                               job->error == VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY;
  if (short_of_memory && !job->alone) {
    // Under a limit on memory the jobs side by side took too much: this one
    // again once the others are done, and from here on one at a time.
    threads_ = 1;
    own_threads_ = false;
    for (const std::unique_ptr<Job>& other : jobs_) other->wait();
    job->error = VP8_ENC_OK;
    job->frame.bitstream.clear();
    job->run();
  }
  if (job->error != VP8_ENC_OK) return fail(encoding_fault(job->error));
  if (waiting_) {
    if (Status pushed = push(*waiting_, job->frame.start - waiting_->start); !pushed) return pushed;
  }
  waiting_ = std::move(job->frame);
  return {};
}

// Into the mux, shown for `duration`: beyond the longest a frame holds, the
// rest goes to frames that change nothing (one transparent pixel laid over).
Status WebpAnimation::push(const Frame& frame, std::int64_t duration) {
  WebPMuxFrameInfo info;
  std::memset(&info, 0, sizeof info);
  info.bitstream.bytes = frame.bitstream.data();
  info.bitstream.size = frame.bitstream.size();
  info.x_offset = frame.rect.x;
  info.y_offset = frame.rect.y;
  info.duration = static_cast<int>(std::min(duration, kLongestFrame));
  info.id = WEBP_CHUNK_ANMF;
  info.dispose_method = WEBP_MUX_DISPOSE_NONE;
  info.blend_method = frame.blend ? WEBP_MUX_BLEND : WEBP_MUX_NO_BLEND;
  if (const WebPMuxError code = WebPMuxPushFrame(mux_, &info, 1); code != WEBP_MUX_OK) {
    return fail(mux_fault(code));
  }
  ++pushed_;
  duration -= info.duration;
  if (duration <= 0) return {};
  const std::uint32_t clear = 0;
  const Pictures pixel{{&clear, 1}, {&clear, 1}, 1, 1};
  Encoded same = encode_way(pixel, {0, 0, 1, 1}, true);
  if (same.error != VP8_ENC_OK) return fail(encoding_fault(same.error));
  return push({std::move(same.bytes), {0, 0, 1, 1}, true, 0}, duration);
}

Result<std::vector<std::uint8_t>> WebpAnimation::finish(std::int64_t end_ms) {
  if (fault_) return *fault_;
  if (mux_ == nullptr) return fail({Cause::misuse, "the file is finished"});
  while (!jobs_.empty()) {
    if (Status done = complete_oldest(); !done) return done.error();
  }
  if (!waiting_) return fail({Cause::misuse, "no frame to write"});
  if (end_ms < waiting_->start) return fail({Cause::misuse, "the frames are out of time order"});
  const std::int64_t duration = end_ms - waiting_->start;
  WebPMuxError code = WEBP_MUX_OK;
  if (pushed_ == 0 && duration <= kLongestFrame) {
    // A single picture: a still one, the smaller file.
    const WebPData image{waiting_->bitstream.data(), waiting_->bitstream.size()};
    code = WebPMuxSetImage(mux_, &image, 1);
  } else {
    if (Status pushed = push(*waiting_, duration); !pushed) return pushed.error();
    code = WebPMuxSetCanvasSize(mux_, width_ * scale_, height_ * scale_);
    if (code == WEBP_MUX_OK) {
      const WebPMuxAnimParams params{0xffffffffu, 0};  // white behind, on and on
      code = WebPMuxSetAnimationParams(mux_, &params);
    }
  }
  waiting_.reset();
  shown_.reset();
  WebPData assembled;
  WebPDataInit(&assembled);
  if (code == WEBP_MUX_OK) code = WebPMuxAssemble(mux_, &assembled);
  // The frames are in the file now: let them go before it is copied out.
  WebPMuxDelete(mux_);
  mux_ = nullptr;
  if (code != WEBP_MUX_OK) return fail(mux_fault(code));
  std::optional<std::vector<std::uint8_t>> bytes;
  try {
    bytes.emplace(assembled.bytes, assembled.bytes + assembled.size);
  } catch (const std::bad_alloc&) {
    (void)fail(out_of_memory());
  }
  WebPDataClear(&assembled);
  if (!bytes) return *fault_;
  return std::move(*bytes);
}

}  // namespace zoetra::share
