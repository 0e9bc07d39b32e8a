// An export the page runs in its worker one frame at a time, so that it can
// show progress and be cancelled between frames. It follows zoetra-view
// export's rules through the same plan: the frames from the key frame to the
// one before the closing frame, each format's ticks, the frame rate given or
// the file's speed, each pixel repeated `scale` times. GIF, WebP, FLC and
// FLI are encoded here; for a video the page's own encoder takes the
// pictures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "anim/frame_cursor.h"
#include "anim/memory_stream.h"
#include "share/export_plan.h"
#include "share/webp_animation.h"

namespace zoetra::share {
class FlicExport;
class GifAnimation;
class GifColours;
}  // namespace zoetra::share

namespace zoetra::web {

class ExportJob {
 public:
  // `format` by name ("gif", "webp", "flc", "fli", "webm", "mp4"); `fps` and `scale` as
  // the page's fields hold them, which take what --fps and --scale take, fps
  // empty for the file's speed. A file damaged part way exports the frames
  // before its fault, as the player plays them. With `encoders` above 0 a
  // WebP's frames are encoded elsewhere, that many at a time (webp_work()).
  ExportJob(std::vector<std::uint8_t> file, std::string_view format, std::string_view fps,
            std::string_view scale, unsigned encoders = 0);
  ~ExportJob();
  ExportJob(const ExportJob&) = delete;
  ExportJob& operator=(const ExportJob&) = delete;

  // Why the job cannot run or has failed; empty while all is well.
  const std::string& error() const { return error_; }
  // The fields were refused, in export's words, before any work began.
  bool refused() const { return refused_; }
  // The pictures the export holds, and those stepped through so far.
  std::size_t frames() const { return schedule_.frames.size(); }
  std::size_t done() const { return done_; }
  // The steps of the whole export, and those taken: a GIF, and an FLC or
  // FLI of one palette chosen for the clip, see every picture twice, first
  // to choose the palettes.
  std::size_t steps() const { return surveys() ? 2 * frames() : frames(); }
  std::size_t steps_done() const { return surveyed_ + done_; }
  // False when the file stops at a fault: only the frames before it go out.
  bool complete() const { return complete_; }

  // Takes the next picture (and encodes it, for GIF and WebP). False when
  // none is left or on a failure.
  bool step();
  // A video's picture of the last step, 8-bit RGBA, width() x height().
  std::span<const std::uint8_t> rgba() const { return rgba_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // What the export changes about the picture or its timing (a video's
  // padding to even sides, a GIF slowed to its shortest delay), export's
  // notes one a line, to show beside the result; empty when nothing.
  const std::string& note() const { return note_; }
  // When the last step's picture shows and for how long, in seconds.
  double start() const;
  double duration() const;
  // The whole file once every picture is in; nothing for a video or on a failure.
  std::optional<std::vector<std::uint8_t>> finish();

  // A WebP's frames encoded elsewhere (share/webp_animation.h): the next
  // work to hand out, the work step() or finish() needs back first (by id),
  // and a result given back. Nothing to hand out or await for other formats.
  std::optional<share::WebpAnimation::Work> webp_work();
  std::optional<int> webp_awaiting(bool finishing) const;
  void webp_give_back(share::WebpAnimation::Done done);

  // Frames a second of the file's speed or the rate given.
  double frame_rate() const;
  const share::Schedule& schedule() const { return schedule_; }

 private:
  // The steps of the constructor: the fields read (the refusal, if any),
  // the frames planned (a refusal of their length, if any), the encoder
  // made.
  void refuse(std::string why);
  std::optional<std::string> take_fields(std::string_view format, std::string_view fps,
                                         std::string_view scale,
                                         std::optional<share::Rational>& rate);
  std::optional<std::string> plan(const std::optional<share::Rational>& rate);
  void make_encoder(unsigned encoders);
  double seconds(std::int64_t ticks) const;
  void draw(const anim::FrameImage& picture);
  bool add_gif(const anim::FrameImage& picture, const share::ShownFrame& shown);
  bool surveys() const;

  std::vector<std::uint8_t> file_;
  std::unique_ptr<anim::FrameCursor> cursor_;
  share::ExportFormat format_ = share::ExportFormat::webp;
  share::Rational period_;
  share::Schedule schedule_;
  bool complete_ = true;
  int scale_ = 1;
  int width_ = 0;  // of what goes out, padded for a video
  int height_ = 0;
  int picture_width_ = 0;  // of the pictures, scaled
  int picture_height_ = 0;
  std::string note_;
  std::size_t done_ = 0;
  std::vector<std::uint8_t> row_;  // one row of the file's picture
  std::vector<std::uint8_t> rgb_;
  std::vector<std::uint8_t> rgba_;
  std::unique_ptr<share::WebpAnimation> webp_;
  std::unique_ptr<share::GifColours> colours_;
  std::unique_ptr<share::GifAnimation> gif_;
  std::size_t surveyed_ = 0;
  std::vector<std::uint8_t> indices_;  // of the frame, before scaling
  std::vector<std::uint8_t> gif_bytes_;
  anim::MemoryStream flic_bytes_;
  std::unique_ptr<share::FlicExport> flic_;
  std::string error_;
  bool refused_ = false;
};

}  // namespace zoetra::web
