#include "driver/pipeline.h"

#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "anim/encoder.h"
#include "common/canvas.h"
#include "driver/file_io.h"
#include "targa/targa.h"

namespace zoetra::driver {

namespace {

// More encoding threads than this gain nothing: ten blocks a frame, and the
// file write, not the encoding, sets the pace.
constexpr unsigned kMaxWorkers = 4;
constexpr std::size_t kCanvasRing = 3;
// One set of chunks is written while the next frame is encoded into the other.
constexpr std::size_t kChunkSets = 2;
// A chunk holds at most about 4 bytes for each position of its block (a
// run of one and a literal of one, each behind a skip byte, for every pair).
constexpr std::size_t kChunkRoom = 4 * kBlockLength + (std::size_t{4} << 10);
// Files opened ahead of the loader.
constexpr std::size_t kFileSlots = 3;
// A frame whose predecessor came to fewer bytes is encoded by the calling
// thread alone: waking the workers would cost more than they save.
constexpr std::size_t kSharedFrameBytes = std::size_t{64} << 10;
// How long a thread polls for the next step before it sleeps. Waking a
// sleeping thread costs tens of microseconds on some machines (a virtual
// processor woken by another), more than a typical wait between two stages
// that keep pace with each other, and the waker pays. A picture takes about
// a tenth of a millisecond to read and decode, so the loader and the calling
// thread poll for a little longer than that; workers poll for about the time
// a large frame takes to write, so that from one large frame to the next
// they are ready without being woken.
constexpr auto kPollTime = std::chrono::microseconds(250);
constexpr auto kWorkerPollTime = std::chrono::microseconds(600);
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

using ChunkSet = std::array<anim::EncodedChunk, kBlockCount>;

void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Where one thread waits for others to change some atomic state: it polls
// for a while, then sleeps until notified. Notifying costs nothing while
// nobody sleeps.
class Wakeup {
 public:
  explicit Wakeup(std::chrono::microseconds poll = kPollTime) : poll_(poll) {}

  template <typename Ready>
  void wait(Ready ready) {
    const auto until = std::chrono::steady_clock::now() + poll_;
    for (unsigned k = 1; !ready(); ++k) {
      relax();
      if (k % 64 == 0 && std::chrono::steady_clock::now() > until) {
        sleepers_.fetch_add(1);
        {
          std::unique_lock lock(mutex_);
          asleep_.wait(lock, ready);
        }
        sleepers_.fetch_sub(1);
        return;
      }
    }
  }

  // Call after changing state that a waiter's `ready` reads.
  void notify() {
    if (sleepers_.load() == 0) return;
    { const std::lock_guard lock(mutex_); }
    asleep_.notify_all();
  }

  // Wakes one sleeper, if any: the waker pays for each thread it wakes, so
  // threads woken for shared work wake one another in turn.
  void notify_one() {
    if (sleepers_.load() == 0) return;
    { const std::lock_guard lock(mutex_); }
    asleep_.notify_one();
  }

 private:
  std::chrono::microseconds poll_;
  std::atomic<int> sleepers_{0};
  std::mutex mutex_;
  std::condition_variable asleep_;
};

class Pipeline {
 public:
  Pipeline(const std::vector<std::string>& frames, const std::vector<FrameStep>& steps, bool dither,
           Console& console, anim::AnimationWriter& writer)
      : frames_(frames),
        steps_(steps),
        dither_(dither),
        console_(console),
        writer_(writer),
        canvases_(std::make_unique<std::array<FrameCanvas, kCanvasRing>>()),
        chunks_(std::make_unique<std::array<ChunkSet, kChunkSets>>()) {
    // Room for the largest chunk a block gives, at once: the buffers never
    // move, so no worker leaves freed blocks behind in the heap, and only
    // the pages a chunk fills count towards the program's memory.
    for (ChunkSet& set : *chunks_) {
      for (anim::EncodedChunk& chunk : set) chunk.bytes.reserve(kChunkRoom);
    }
  }

  ~Pipeline() {
    stopping_.store(true);
    file_offered_.notify();
    canvas_free_.notify();
    job_started_.notify();
    for (std::thread& thread : threads_) thread.join();
  }

  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  std::optional<LoadStatus> run(unsigned workers) {
    // Threads start before anything is printed, so that without a loader the
    // plain loop can take over; fewer workers only share out fewer blocks.
    threads_.reserve(workers + 1);
    if (!start_thread([this] { load_pictures(); })) return std::nullopt;
    for (unsigned k = 0; k < workers; ++k) {
      if (!start_thread([this] { encode_blocks(); })) break;
    }
    // The key frame names its file before it is loaded.
    console_.reading(frames_[steps_[0].entry]);
    for (std::size_t frame = 0; frame < kFileSlots; ++frame) offer_file(frame);

    const LoadStatus first = wait_decoded(0);
    if (failed(first)) return first;
    console_.compressing();
    start_encoding(0, true);
    for (std::size_t i = 0; i < steps_.size(); ++i) {
      // The loader has taken the file of picture i: its slot is free for
      // the file a few pictures on, which keeps the loader supplied even
      // when this thread falls behind for a while.
      offer_file(i + kFileSlots);
      finish_encoding(i);
      // The next frame is encoded while this one is written.
      const bool more = i + 1 < steps_.size();
      const LoadStatus next = more ? wait_decoded(i + 1) : LoadStatus::ok;
      const ChunkSet& set = (*chunks_)[i % kChunkSets];
      if (more && !failed(next)) {
        std::size_t bytes = 0;
        for (const anim::EncodedChunk& chunk : set) bytes += chunk.bytes.size();
        start_encoding(i + 1, bytes >= kSharedFrameBytes);
      }
      const LoadStatus written =
          i == 0 ? writer_.append_key_chunks(set) : writer_.append_delta_chunks(set);
      if (failed(written)) return written;
      if (!more) break;
      if (failed(next)) return next;
      console_.reading(frames_[steps_[i + 1].entry]);
      console_.compressing();
    }
    return LoadStatus::ok;
  }

 private:
  FrameCanvas& canvas(std::size_t frame) { return (*canvases_)[frame % kCanvasRing]; }

  // False when the system has no thread to spare.
  template <typename Body>
  bool start_thread(Body body) {
    try {
      threads_.emplace_back(body);
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }

  // Files are opened by the calling thread, in sequence order, as in the
  // plain loop; the loader reads them.
  void offer_file(std::size_t frame) {
    if (frame >= steps_.size()) return;
    InputFile file(frames_[steps_[frame].entry]);
    // The slot's earlier file, kFileSlots pictures back, has gone to the
    // loader by now, unless the loader stopped.
    file_taken_.wait([&] { return files_taken_.load() + kFileSlots > frame || loader_stopped(); });
    if (loader_stopped()) return;
    files_[frame % kFileSlots] = std::move(file);
    files_offered_.store(frame + 1);
    file_offered_.notify();
  }

  bool loader_stopped() const { return failed_at_.load() != kNone; }

  // The loader thread: each picture onto its canvas, in sequence order.
  void load_pictures() {
    ReadBuffer buffer;
    for (std::size_t i = 0; i < steps_.size(); ++i) {
      file_offered_.wait([&] { return stopping_.load() || files_offered_.load() > i; });
      if (stopping_.load()) return;
      std::optional<InputFile> file = std::move(files_[i % kFileSlots]);
      files_[i % kFileSlots].reset();
      files_taken_.store(i + 1);
      file_taken_.notify();
      LoadStatus status = LoadStatus::ok;
      try {
        status = file->read_all(buffer);
        file.reset();
        if (!failed(status)) {
          // Canvas i mod 3 held the previous picture of frame i - 2.
          canvas_free_.wait([&] { return stopping_.load() || i < 2 || encoded_.load() >= i - 1; });
          if (stopping_.load()) return;
          if (i >= 2 && !targa::covers_canvas(buffer)) canvas(i) = canvas(i - 2);
          status = decode_picture(i, buffer.bytes());
        }
      } catch (const std::bad_alloc&) {
        status = LoadStatus::cannot_allocate;
      }
      if (failed(status)) {
        load_failure_ = status;
        failed_at_.store(i);
      } else {
        decoded_.store(i + 1);
      }
      picture_ready_.notify();
      if (failed(status)) return;
    }
  }

  // Waits for picture `frame` and returns its status, ok once it is on its
  // canvas; meanwhile draws a part of it when it can be drawn in parts.
  LoadStatus wait_decoded(std::size_t frame) {
    const std::uint64_t job = frame + 1;
    while (true) {
      picture_ready_.wait(
          [&] { return decoded_.load() > frame || loader_stopped() || decode_open(job); });
      if (decoded_.load() > frame || loader_stopped()) break;
      while (decode_one(job)) {
      }
    }
    return decoded_.load() > frame ? LoadStatus::ok : load_failure_;
  }

  // Decodes picture `frame` from `file` onto its canvas; a picture that can
  // be decoded in parts is offered to the calling thread, which waits for it
  // anyway, and whatever part it does not take the loader draws itself.
  LoadStatus decode_picture(std::size_t frame, std::span<const std::uint8_t> file) {
    if (!targa::decodes_in_parts(file, dither_))
      return targa::decode_targa(file, dither_, canvas(frame));
    decode_file_ = file;
    decode_parts_done_.store(0);
    decode_status_.store(static_cast<int>(LoadStatus::ok));
    decode_claims_.store(static_cast<std::uint64_t>(frame + 1) << kClaimShift);
    picture_ready_.notify();
    while (decode_one(frame + 1)) {
    }
    decode_done_.wait([&] { return decode_parts_done_.load() == kDecodeParts; });
    return static_cast<LoadStatus>(decode_status_.load());
  }

  bool decode_open(std::uint64_t job) const {
    const std::uint64_t claim = decode_claims_.load();
    return (claim >> kClaimShift) == job && (claim & 0xFF) < kDecodeParts;
  }

  // Claims and draws one part of picture `job` - 1; false when none is left.
  bool decode_one(std::uint64_t job) {
    std::uint64_t claim = decode_claims_.load();
    do {
      if ((claim >> kClaimShift) != job || (claim & 0xFF) >= kDecodeParts) return false;
    } while (!decode_claims_.compare_exchange_weak(claim, claim + 1));
    const auto frame = static_cast<std::size_t>(job - 1);
    const auto part = static_cast<int>(claim & 0xFF);
    // Every part checks the whole file and so gives the same status.
    const LoadStatus status =
        targa::decode_targa_part(decode_file_, dither_, canvas(frame), part, kDecodeParts);
    if (failed(status)) decode_status_.store(static_cast<int>(status));
    if (decode_parts_done_.fetch_add(1) + 1 == kDecodeParts) decode_done_.notify();
    return true;
  }

  // Block claims carry the frame, so that a worker late from one frame can
  // never take a block of the next: (frame + 1) << 8 | next block.
  static constexpr unsigned kClaimShift = 8;

  void start_encoding(std::size_t frame, bool shared) {
    blocks_done_.store(0);
    claims_.store(static_cast<std::uint64_t>(frame + 1) << kClaimShift);
    if (shared) job_started_.notify_one();
  }

  // Takes part in encoding `frame` until every block is done.
  void finish_encoding(std::size_t frame) {
    const std::uint64_t job = frame + 1;
    while (encode_one(job)) {
    }
    frame_encoded_.wait([&] { return encoded_.load() > frame; });
    const std::lock_guard lock(error_mutex_);
    if (error_) std::rethrow_exception(error_);
  }

  // A worker thread: blocks of whichever frame is being encoded.
  void encode_blocks() {
    std::uint64_t seen = 0;
    while (true) {
      job_started_.wait([&] { return stopping_.load() || (claims_.load() >> kClaimShift) > seen; });
      if (stopping_.load()) return;
      seen = claims_.load() >> kClaimShift;
      job_started_.notify_one();
      while (encode_one(seen)) {
      }
    }
  }

  // Claims and encodes one block of frame `job` - 1; false when none is left.
  bool encode_one(std::uint64_t job) {
    std::uint64_t claim = claims_.load();
    do {
      if ((claim >> kClaimShift) != job || (claim & 0xFF) >= kBlockCount) return false;
    } while (!claims_.compare_exchange_weak(claim, claim + 1));
    const std::size_t frame = static_cast<std::size_t>(job - 1);
    const std::size_t block = static_cast<std::size_t>(claim & 0xFF);
    try {
      anim::EncodedChunk& out = (*chunks_)[frame % kChunkSets][block];
      if (frame == 0) {
        anim::encode_key_chunk(canvas(0), block, out);
      } else {
        anim::encode_delta_chunk(canvas(frame - 1), canvas(frame), block, out);
      }
    } catch (...) {
      const std::lock_guard lock(error_mutex_);
      if (!error_) error_ = std::current_exception();
    }
    if (blocks_done_.fetch_add(1) + 1 == kBlockCount) {
      encoded_.store(frame + 1);
      frame_encoded_.notify();
      canvas_free_.notify();
    }
    return true;
  }

  const std::vector<std::string>& frames_;
  const std::vector<FrameStep>& steps_;
  bool dither_;
  Console& console_;
  anim::AnimationWriter& writer_;
  std::unique_ptr<std::array<FrameCanvas, kCanvasRing>> canvases_;
  std::unique_ptr<std::array<ChunkSet, kChunkSets>> chunks_;
  std::vector<std::thread> threads_;

  // Each stage publishes its progress in atomics and wakes the one that
  // waits for it. A file slot belongs to the calling thread until
  // files_offered_ passes it, then to the loader until files_taken_ does.
  std::atomic<bool> stopping_{false};
  std::array<std::optional<InputFile>, kFileSlots> files_;
  std::atomic<std::size_t> files_offered_{0};
  std::atomic<std::size_t> files_taken_{0};
  std::atomic<std::size_t> decoded_{0};  // pictures 0 .. decoded_ - 1 are on their canvases
  std::atomic<std::size_t> failed_at_{kNone};
  LoadStatus load_failure_ = LoadStatus::ok;  // written before failed_at_
  // The picture being decoded in parts: claims as for blocks, with parts.
  static constexpr int kDecodeParts = 2;
  std::span<const std::uint8_t> decode_file_;  // set before the claims open
  std::atomic<std::uint64_t> decode_claims_{0};
  std::atomic<int> decode_parts_done_{0};
  std::atomic<int> decode_status_{0};
  std::atomic<std::uint64_t> claims_{0};
  std::atomic<std::size_t> blocks_done_{0};
  std::atomic<std::size_t> encoded_{0};  // frames 0 .. encoded_ - 1 are encoded
  std::mutex error_mutex_;
  std::exception_ptr error_;
  // One for each thing waited for, so that a notice wakes only its waiter.
  Wakeup file_offered_;                  // the loader, for the next file
  Wakeup file_taken_;                    // the calling thread, for a free file slot
  Wakeup canvas_free_;                   // the loader, for its canvas
  Wakeup picture_ready_;                 // the calling thread, for the next picture
  Wakeup job_started_{kWorkerPollTime};  // the workers, for blocks to encode
  Wakeup frame_encoded_;                 // the calling thread, for the last block
  Wakeup decode_done_;                   // the loader, for a part another thread draws
};

}  // namespace

// The processors this process may run on, which a CPU affinity mask (taskset,
// a container's CPU set) can make fewer than the machine has.
unsigned usable_processors() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
  return std::thread::hardware_concurrency();
}

unsigned pipeline_workers() {
  const unsigned processors = usable_processors();
  if (processors <= 1) return 0;
  return std::clamp(processors - 2, 1u, kMaxWorkers);
}

std::optional<LoadStatus> write_frames_pipelined(const std::vector<std::string>& frames,
                                                 const std::vector<FrameStep>& steps, bool dither,
                                                 Console& console, anim::AnimationWriter& writer,
                                                 unsigned workers) {
  Pipeline pipeline(frames, steps, dither, console, writer);
  return pipeline.run(workers);
}

}  // namespace zoetra::driver
