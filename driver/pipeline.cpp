#include "driver/pipeline.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <utility>

#include "anim/encoder.h"
#include "driver/failure_slot.h"
#include "driver/picture_file.h"
#include "driver/read_buffer.h"
#include "picture/picture.h"

namespace zoetra::driver {

namespace {

constexpr std::size_t kNone = FailureSlot::kNone;

// A chunk holds at most about 4 bytes for each position of its block (a
// run of one and a literal of one, each behind a skip byte, for every pair).
constexpr std::size_t kChunkRoom = 4 * kBlockLength + (std::size_t{4} << 10);

// Canvas slot k % ring holds picture k. The slot of picture k serves frame
// k + 1 as its previous picture, picture k + 2 as the picture it copies
// around a smaller one, and, should the plain loop take over at frame k + 1
// or k + 2, as one of its canvases. So it is free again once frames 0 to
// k + 2 are all encoded, and picture i may be drawn once that many frames are.
constexpr std::size_t encoded_before_drawing(std::size_t frame, std::size_t ring) {
  return frame + 3 > ring ? frame + 3 - ring : 0;
}

// A picture that cannot be opened because the process holds too many files,
// or read because memory is short, may well load in the plain loop, which
// keeps fewer of both.
bool short_of_descriptors(int error) {
  return error == EMFILE || error == ENFILE || error == ENOMEM;
}

class Pipeline {
 public:
  Pipeline(const std::vector<std::string>& pictures, const std::vector<anim::FrameStep>& steps,
           const picture::DrawOptions& options, Console& console, anim::AnimationWriter& writer,
           unsigned decoders, PictureSource& source)
      : pictures_(pictures),
        steps_(steps),
        options_(options),
        console_(console),
        writer_(writer),
        decoders_(decoders),
        source_(source),
        stage_(steps.size(), Stage::none),
        crop_(steps.size()) {
    // Everything the threads use is taken now, before anything is printed:
    // without it the plain loop does the whole run. The chunk buffers are
    // reserved for the largest chunk, so they never move or grow.
    threads_.reserve(decoders);
    ring_.resize(decoders + 2);
    for (auto& canvas : ring_) canvas = std::make_unique<FrameCanvas>();
    files_.resize(2 * decoders + 2);
    encoded_frames_.resize(std::max(decoders, 2u));
    for (auto& frame : encoded_frames_) {
      frame = std::make_unique<anim::EncodedFrame>();
      for (anim::EncodedChunk& chunk : frame->chunks) chunk.buffer.reserve(kChunkRoom);
    }
  }

  ~Pipeline() { stop(); }

  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  PipelineEnd run() {
    for (unsigned k = 0; k < decoders_; ++k) {
      try {
        threads_.emplace_back([this] { decode_frames(); });
      } catch (const std::system_error&) {
        break;  // fewer threads only share out fewer pictures
      }
    }
    if (threads_.empty()) return std::optional(PlainTakeover{});
    for (std::size_t i = 0; i < steps_.size(); ++i) {
      if (!wait_encoded(i)) {
        Failure failure = failures_.failure();
        if (failure.kind == Failure::Kind::shortage) return std::optional(take_over(i));
        // A picture that failed is named before its message, as in the plain loop.
        if (failure.error.cause == Cause::load) {
          console_.failed_picture(pictures_[steps_[i].entry], false);
        }
        return std::move(failure.error);
      }
      console_.reading(pictures_[steps_[i].entry]);
      console_.compressing();
      if (!warned_of_crop_ && crop_[i]) {
        console_.error(*crop_[i] + "\n");
        warned_of_crop_ = true;
      }
      if (const anim::WriteResult appended = writer_.append(encoded(i)); !appended) {
        return write_error(appended.error());
      }
      {
        const std::lock_guard lock(mutex_);
        written_ = i + 1;
      }
      to_decoders_.notify_all();
    }
    return std::optional<PlainTakeover>();
  }

 private:
  enum class Stage : std::uint8_t { none, decoded, encoded };

  FrameCanvas& canvas(std::size_t frame) { return *ring_[frame % ring_.size()]; }
  anim::EncodedFrame& encoded(std::size_t frame) {
    return *encoded_frames_[frame % encoded_frames_.size()];
  }

  void stop() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    to_main_.notify_all();
    to_decoders_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

  // Frames 0 .. step - 1 are written and every thread has stopped; the plain
  // loop's canvases for `step` are the ring's canvases of the two pictures
  // before it, which no later picture has been drawn over.
  PlainTakeover take_over(std::size_t step) {
    stop();
    PlainTakeover takeover;
    takeover.step = step;
    takeover.warned_of_crop = warned_of_crop_;
    const auto index = [](anim::CanvasId id) { return id == anim::CanvasId::a ? 0u : 1u; };
    if (step >= 1)
      takeover.canvases[index(steps_[step].previous)] = std::move(ring_[(step - 1) % ring_.size()]);
    if (step >= 2)
      takeover.canvases[index(steps_[step].current)] = std::move(ring_[(step - 2) % ring_.size()]);
    return takeover;
  }

  // Waits until `ready` holds, under the lock. False when the run ends for
  // a frame before `frame` (or stops) first: the frame is then not needed.
  template <typename Ready>
  bool wait_for(std::size_t frame, Ready ready) {
    std::unique_lock lock(mutex_);
    to_decoders_.wait(lock, [&] { return ready() || stopping_ || failures_.first() < frame; });
    return ready();
  }

  // The calling thread's wait for `frame`: false when it failed (no frame
  // before it has, or the run would have ended there). Meanwhile it opens
  // the files of the frames the decoding threads take next: files are
  // opened on this thread, in sequence order, as in the plain loop.
  bool wait_encoded(std::size_t frame) {
    while (true) {
      std::size_t next_file = kNone;
      {
        std::unique_lock lock(mutex_);
        const auto may_open = [&] {
          return opened_ < steps_.size() && opened_ < next_ + files_.size() &&
                 failures_.first() > opened_;
        };
        to_main_.wait(lock, [&] {
          return stage_[frame] == Stage::encoded || failures_.first() <= frame || may_open();
        });
        if (stage_[frame] == Stage::encoded) return true;
        if (failures_.first() <= frame) return false;
        next_file = opened_;
      }
      Result<std::unique_ptr<PictureFile>> file = source_.open(pictures_[steps_[next_file].entry]);
      if (!file) {
        // The run ends there unless the plain loop, which keeps fewer files
        // open, may yet open it.
        fail(next_file, short_of_descriptors(file.error().system_error)
                            ? Failure::short_of_resources()
                            : Failure::ending(file.error()));
        continue;
      }
      {
        const std::lock_guard lock(mutex_);
        files_[next_file % files_.size()] = std::move(*file);
        opened_ = next_file + 1;
      }
      to_decoders_.notify_all();
    }
  }

  void fail(std::size_t frame, Failure failure) {
    {
      const std::lock_guard lock(mutex_);
      failures_.report(frame, std::move(failure));
    }
    to_main_.notify_all();
    to_decoders_.notify_all();
  }

  void advance(std::size_t frame, Stage stage) {
    {
      const std::lock_guard lock(mutex_);
      stage_[frame] = stage;
      if (stage == Stage::encoded) {
        while (encoded_ < stage_.size() && stage_[encoded_] == Stage::encoded) ++encoded_;
      }
    }
    if (stage == Stage::encoded) to_main_.notify_all();
    to_decoders_.notify_all();
  }

  // A decoding thread: whole frames, the next one of the sequence each time.
  void decode_frames() {
    ReadBuffer buffer;
    while (true) {
      std::size_t frame = kNone;
      std::unique_ptr<PictureFile> file;
      bool running_low = false;
      {
        std::unique_lock lock(mutex_);
        const auto over = [&] {
          return stopping_ || next_ >= steps_.size() || failures_.first() <= next_;
        };
        to_decoders_.wait(lock, [&] { return over() || opened_ > next_; });
        if (over()) return;
        frame = next_++;
        file = std::move(files_[frame % files_.size()]);
        running_low = opened_ - next_ <= decoders_;
      }
      // The calling thread opens files in batches: it is woken for them once
      // no more are open ahead than there are decoding threads.
      if (running_low) to_main_.notify_all();
      if (!make_frame(frame, std::move(file), buffer)) return;
    }
  }

  // Waits until the canvas of `frame` may be drawn on and holds what the
  // plain loop's canvas would hold before the picture is drawn.
  bool prepare_canvas(std::size_t frame, std::span<const std::uint8_t> head) {
    const std::size_t needed = encoded_before_drawing(frame, ring_.size());
    if (!wait_for(frame, [&] { return encoded_ >= needed; })) return false;
    if (frame >= 2 && !picture::covers_canvas(head, options_)) {
      if (!wait_for(frame, [&] { return stage_[frame - 2] >= Stage::decoded; })) return false;
      canvas(frame) = canvas(frame - 2);
    }
    return true;
  }

  // Reads the picture of `frame` and draws it onto its canvas; empty when
  // the run ends before the frame.
  std::optional<picture::Drawn> draw_picture(std::size_t frame, std::unique_ptr<PictureFile> file,
                                             ReadBuffer& buffer) {
    return draw_picture_file(std::move(file), buffer, options_,
                             [&](std::span<const std::uint8_t> head) -> FrameCanvas* {
                               // Read by the calling thread once the frame is encoded.
                               crop_[frame] = picture::crop_warning(head, options_);
                               return prepare_canvas(frame, head) ? &canvas(frame) : nullptr;
                             });
  }

  // Reads, draws and encodes `frame`; false when it failed or is not needed.
  bool make_frame(std::size_t frame, std::unique_ptr<PictureFile> file, ReadBuffer& buffer) {
    const std::optional<picture::Drawn> drawn = draw_picture(frame, std::move(file), buffer);
    if (!drawn) return false;
    if (drawn->status == LoadStatus::cannot_allocate) {
      fail(frame, Failure::short_of_resources());
      return false;
    }
    if (failed(*drawn)) {
      fail(frame, Failure::ending(
                      load_error(drawn->status, pictures_[steps_[frame].entry], drawn->refusal)));
      return false;
    }
    advance(frame, Stage::decoded);

    if (frame >= 1 && !wait_for(frame, [&] { return stage_[frame - 1] >= Stage::decoded; })) {
      return false;
    }
    const std::size_t slots = encoded_frames_.size();
    if (!wait_for(frame, [&] { return written_ + slots > frame; })) return false;
    const anim::WriteResult made =
        frame == 0 ? anim::encode_key_frame(canvas(0), encoded(0))
                   : anim::encode_delta_frame(canvas(frame - 1), canvas(frame), encoded(frame));
    if (!made) {
      // Out of memory, the encoders' one fault: the plain loop holds fewer frames.
      fail(frame, Failure::short_of_resources());
      return false;
    }
    advance(frame, Stage::encoded);
    return true;
  }

  const std::vector<std::string>& pictures_;
  const std::vector<anim::FrameStep>& steps_;
  picture::DrawOptions options_;
  Console& console_;
  anim::AnimationWriter& writer_;
  unsigned decoders_;
  PictureSource& source_;
  std::vector<std::unique_ptr<FrameCanvas>> ring_;
  std::vector<std::unique_ptr<anim::EncodedFrame>> encoded_frames_;
  std::vector<std::thread> threads_;
  // Files opened ahead: frame k's in slot k % size, from when opened_ passes
  // k until a decoding thread takes frame k.
  std::vector<std::unique_ptr<PictureFile>> files_;

  // One lock for all of the run's progress, a few changes a frame; the
  // calling thread and the decoding threads wait on conditions of their own,
  // so that a change wakes only the side that waits for it.
  std::mutex mutex_;
  std::condition_variable to_main_;
  std::condition_variable to_decoders_;
  bool stopping_ = false;
  std::size_t next_ = 0;      // the next frame a decoding thread takes
  std::size_t opened_ = 0;    // files of frames 0 .. opened_ - 1 have been opened
  std::vector<Stage> stage_;  // of each frame
  // The warning of each frame's picture if it is cut to the canvas, and
  // whether the calling thread has shown the first.
  std::vector<std::optional<std::string>> crop_;
  bool warned_of_crop_ = false;
  std::size_t encoded_ = 0;  // frames 0 .. encoded_ - 1 are encoded
  std::size_t written_ = 0;  // frames 0 .. written_ - 1 are in the file
  FailureSlot failures_;
};

}  // namespace

PipelineEnd write_frames_pipelined(const std::vector<std::string>& pictures,
                                   const std::vector<anim::FrameStep>& steps,
                                   const picture::DrawOptions& options, Console& console,
                                   anim::AnimationWriter& writer, unsigned decoders,
                                   PictureSource& source) {
  std::unique_ptr<Pipeline> pipeline;
  try {
    pipeline =
        std::make_unique<Pipeline>(pictures, steps, options, console, writer,
                                   std::clamp(decoders, 1u, max_decoders(options.dither)), source);
  } catch (const std::bad_alloc&) {
    return std::optional(PlainTakeover{});
  }
  return pipeline->run();
}

}  // namespace zoetra::driver
