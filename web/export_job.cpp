/*
 * Turns an animation held in memory into a GIF, WebP, FLI or FLC file, or into a run of RGBA
 * pictures for a video made by the browser. The constructor checks the fields, opens the file,
 * plans the schedule and sets up one output, each stage relying on what the one before stored. The
 * caller then calls step() until it returns false, one picture a call, and takes the result from
 * finish(). Whatever goes wrong on the way lands in error_, and from then on step() and finish()
 * yield nothing.
 */
#include "web/export_job.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "share/export_words.h"
#include "share/flic_export.h"
#include "share/gif_animation.h"
#include "share/gif_colours.h"
#include "share/webp_animation.h"

namespace zoetra::web {

namespace {

// The fields' names, as the page labels them.
constexpr std::string_view kFpsField = "Frames a second";
constexpr std::string_view kScaleField = "Scale";

}  // namespace

ExportJob::ExportJob(std::vector<std::uint8_t> file, std::string_view format, std::string_view fps,
                     std::string_view scale, unsigned encoders)
    : file_(std::move(file)) {
  std::optional<share::Rational> rate;
  if (std::optional<std::string> refusal = take_fields(format, fps, scale, rate)) {
    refuse(std::move(*refusal));
    return;
  }
  anim::OpenedCursor opened = anim::FrameCursor::open(file_);
  cursor_ = std::move(opened.cursor);
  // error_ is set here without refuse(), so a file with no frame to show is told apart from a
  // choice that was turned down.
  if (!cursor_ || cursor_->frames() == 0) {
    error_ = "the animation has no frame to export";
    return;
  }
  // False when the cursor can show fewer frames than the file holds; the export still goes ahead
  // with those it has.
  complete_ = cursor_->frames() == cursor_->frames_in_file();
  if (std::optional<std::string> refusal = plan(rate)) {
    refuse(std::move(*refusal));
    return;
  }
  make_encoder(encoders);
}

void ExportJob::refuse(std::string why) {
  error_ = std::move(why);
  refused_ = true;
}

// Returns the reason for turning the choices down, or nothing once format_ and scale_ are set. An
// empty fps leaves rate empty, and plan() then passes no rate to set against the file's own speed.
std::optional<std::string> ExportJob::take_fields(std::string_view format, std::string_view fps,
                                                  std::string_view scale,
                                                  std::optional<share::Rational>& rate) {
  const std::optional<share::ExportFormat> parsed = share::parse_format(format);
  // These two are formats the parser knows, yet they are turned down here with the same words as
  // an unknown name.
  if (!parsed || *parsed == share::ExportFormat::apng || *parsed == share::ExportFormat::zoetra) {
    return "the page exports gif, webp, flc, fli and the videos its browser can make, not '" +
           std::string(format) + "'";
  }
  format_ = *parsed;
  if (!fps.empty()) {
    rate = share::parse_fps(fps);
    // Two different refusals: text that does not parse as a rate, and a rate that parses but is
    // too slow for format_, which must therefore be set by now.
    std::optional<std::string> refusal = rate ? share::slow_fps_refusal(format_, *rate, kFpsField)
                                              : share::fps_refusal(kFpsField, fps);
    if (refusal) return refusal;
  }
  const std::optional<int> scaled = share::parse_scale(scale);
  if (!scaled) return share::scale_refusal(kScaleField);
  scale_ = *scaled;
  return share::member_scale_refusal(format_, scale_, kScaleField);
}

std::optional<std::string> ExportJob::plan(const std::optional<share::Rational>& rate) {
  period_ = share::frame_period(cursor_->header().speed, rate);
  // The closing frame (a family file's ring frame) only leads back to the
  // first; a file without one holds all its frames.
  schedule_ = share::plan_schedule(
      format_, share::frames_held(cursor_->frames(), cursor_->closes_loop()), period_);
  if (auto refusal = share::length_refusal(format_, schedule_)) return refusal;
  // The file's own picture size: 640 x 480 for ours, what the header says
  // for the family's other members.
  picture_width_ = cursor_->header().width * scale_;
  picture_height_ = cursor_->header().height * scale_;
  // picture_width_ and picture_height_ stay the size of the drawn picture, while width_ and
  // height_ are the size handed out. A video of 321 x 201 at scale 1 becomes 322 x 202; at scale 2
  // it is 642 x 402 and needs no padding. draw() fills in the difference.
  width_ = picture_width_;
  height_ = picture_height_;
  if (share::needs_even_sides(format_)) {
    // 4:2:0 takes even sides: an odd one gains a copy of its last line.
    width_ = share::padded_side(width_);
    height_ = share::padded_side(height_);
  }
  std::vector<std::string> notes;
  if (auto note = share::even_sides_note(format_, picture_width_, picture_height_)) {
    notes.push_back(*note);
  }
  if (auto note = share::slowed_note(format_, schedule_, period_)) notes.push_back(*note);
  if (auto note = share::flic_timing_note(format_, schedule_)) notes.push_back(*note);
  // One note a line, with no newline before the first or after the last.
  for (const std::string& note : notes) note_ += (note_.empty() ? "" : "\n") + note;
  return std::nullopt;
}

void ExportJob::make_encoder(unsigned encoders) {
  const anim::AnimationHeader& header = cursor_->header();
  if (format_ == share::ExportFormat::webp) {
    // The writer widens the pixels itself, only where a frame changed.
    // Sizes it cannot take fail its first frame.
    webp_ = std::make_unique<share::WebpAnimation>(header.width, header.height, scale_, encoders);
  } else if (share::is_flic(format_)) {
    // As zoetra-view export writes it: an FLI or FLC keeps its own colours.
    flic_ = std::make_unique<share::FlicExport>(
        share::FlicExportSettings{.format = format_,
                                  .width = header.width,
                                  .height = header.height,
                                  .indexed = header.image_kind() == anim::ImageKind::indexed,
                                  .scale = scale_,
                                  .speed = schedule_.step},
        flic_bytes_);
  } else if (format_ == share::ExportFormat::gif) {
    colours_ = std::make_unique<share::GifColours>();
    // The writer's callback appends to gif_bytes_ through this, so the job has to stay in place
    // while gif_ is in use.
    gif_ = std::make_unique<share::GifAnimation>(
        header.width, header.height, scale_,
        [this](std::span<const std::uint8_t> bytes) -> share::Status {
          gif_bytes_.insert(gif_bytes_.end(), bytes.begin(), bytes.end());
          return {};
        });
    // One index a pixel at the file's own size; the writer is given scale_ and does the enlarging.
    indices_.resize(static_cast<std::size_t>(header.width) *
                    static_cast<std::size_t>(header.height));
  } else {
    // Videos have no encoder here: step() leaves each picture in rgba_, at the padded size.
    rgb_.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 3);
    rgba_.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4);
  }
}

ExportJob::~ExportJob() = default;

double ExportJob::seconds(std::int64_t ticks) const {
  return static_cast<double>(ticks) * static_cast<double>(schedule_.time_base.num) /
         static_cast<double>(schedule_.time_base.den);
}

// The reciprocal of the period: 1/25 of a second gives 25. It comes from period_, not from the
// schedule's steps.
double ExportJob::frame_rate() const {
  return static_cast<double>(period_.den) / static_cast<double>(period_.num);
}

// step() has already moved done_ on, so the picture it last drew is at done_ - 1. Before the first
// one the answer is 0.
double ExportJob::start() const {
  return done_ == 0 ? 0 : seconds(schedule_.frames[done_ - 1].start);
}

double ExportJob::duration() const {
  return done_ == 0 ? 0 : seconds(schedule_.frames[done_ - 1].duration);
}

// The picture as a video's 8-bit RGBA rows, each pixel repeated `scale`
// times both ways.
void ExportJob::draw(const anim::FrameImage& picture) {
  const std::size_t stride = static_cast<std::size_t>(width_) * 3;
  const std::size_t shown = static_cast<std::size_t>(picture_width_) * 3;  // of each row
  const auto source_width = static_cast<std::size_t>(picture.width());
  row_.resize(source_width * 3);
  for (int y = 0; y < picture.height(); ++y) {
    picture.rgb_row(y, row_.data());
    // Source row y fills scale_ rows from y * scale_: at scale 2, row 5 goes to rows 10 and 11.
    std::uint8_t* row = rgb_.data() + static_cast<std::size_t>(y * scale_) * stride;
    std::uint8_t* out = row;
    for (std::size_t x = 0; x < source_width; ++x) {
      for (int k = 0; k < scale_; ++k, out += 3) std::memcpy(out, &row_[3 * x], 3);
    }
    // For a picture 3 pixels wide in a row of 4, stride is 12 and shown is 9: bytes 6 to 8 are
    // copied to 9 to 11. This comes before the row is repeated, so that the copies carry the
    // padding too.
    if (shown < stride) std::memcpy(row + shown, row + shown - 3, 3);  // the padding column
    for (int k = 1; k < scale_; ++k)
      std::memcpy(row + static_cast<std::size_t>(k) * stride, row, stride);
  }
  if (picture_height_ < height_) {  // the padding row
    // The last drawn row already has its padding column, so copying the full stride fills the
    // corner as well.
    std::memcpy(rgb_.data() + static_cast<std::size_t>(picture_height_) * stride,
                rgb_.data() + static_cast<std::size_t>(picture_height_ - 1) * stride, stride);
  }
  const std::size_t pixels = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
  for (std::size_t i = 0; i < pixels; ++i) {
    std::memcpy(&rgba_[4 * i], &rgb_[3 * i], 3);
    rgba_[4 * i + 3] = 255;
  }
}

// map() fills indices_ and add() reads them straight after, so one buffer serves all frames. A
// null palette is how map() reports failure, with the reason in colours_->error().
bool ExportJob::add_gif(const anim::FrameImage& picture, const share::ShownFrame& shown) {
  const share::GifColours::Mapped mapped = colours_->map(picture, indices_);
  if (mapped.palette == nullptr) {
    error_ = colours_->error();
    return false;
  }
  if (const share::Status added =
          gif_->add(indices_, *mapped.palette, mapped.whole, static_cast<int>(shown.duration));
      !added) {
    error_ = added.error().message;
    return false;
  }
  return true;
}

// Whether the schedule is gone through twice, first to survey the pictures and then to write them.
// GIF does so whenever it is exported, FLI and FLC when their writer asks for it.
bool ExportJob::surveys() const {
  return gif_ || (flic_ && flic_->wants_survey());
}

// Does one picture's work. A GIF of 10 scheduled frames takes 20 calls, 10 surveys and then 10
// additions, and done_ stays 0 through the surveys. False means either the end or a failure;
// error_ tells which.
bool ExportJob::step() {
  if (!error_.empty() || done_ >= schedule_.frames.size()) return false;
  if (surveys() && surveyed_ < schedule_.frames.size()) {
    const anim::FrameImage& picture = cursor_->seek(schedule_.frames[surveyed_].frame);
    if (gif_) {
      colours_->survey(picture);
    } else {
      flic_->survey(picture);
    }
    ++surveyed_;
    return true;
  }
  const share::ShownFrame& shown = schedule_.frames[done_];
  const anim::FrameImage& picture = cursor_->seek(shown.frame);
  // Counted before the encoder runs, so a frame that fails is counted too; error_ then keeps
  // step() and finish() from going on.
  ++done_;
  if (gif_) return add_gif(picture, shown);
  if (flic_) {
    // The writer takes a count of steps rather than ticks: a duration of 6 with a step of 2 is
    // passed as 3.
    const share::Status added =
        flic_->add(picture, static_cast<std::size_t>(shown.duration / schedule_.step));
    if (added) return true;
    error_ = added.error().message;
    return false;
  }
  if (webp_) {
    const share::Status added = webp_->add(picture, shown.start);
    if (added) return true;
    error_ = added.error().message;
    return false;
  }
  draw(picture);
  return true;
}

// This and the two methods after it pass WebP work to and from outside encoders; for other formats
// there is nothing to take or await, and what is given back is dropped.
std::optional<share::WebpAnimation::Work> ExportJob::webp_work() {
  return webp_ ? webp_->take_work() : std::nullopt;
}

std::optional<int> ExportJob::webp_awaiting(bool finishing) const {
  return webp_ ? webp_->awaiting(finishing) : std::nullopt;
}

void ExportJob::webp_give_back(share::WebpAnimation::Done done) {
  if (webp_) webp_->give_back(std::move(done));
}

std::optional<std::vector<std::uint8_t>> ExportJob::finish() {
  // Nothing is handed out until every scheduled frame has been stepped through.
  if (!error_.empty() || done_ != schedule_.frames.size()) return std::nullopt;
  if (webp_) {
    // add() was given start times alone, so the schedule's total is what tells how long the last
    // frame stays.
    auto bytes = webp_->finish(schedule_.total());
    if (!bytes) {
      error_ = bytes.error().message;
      return std::nullopt;
    }
    return std::move(*bytes);
  }
  if (flic_) {
    if (const share::Status finished = flic_->finish(); !finished) {
      error_ = finished.error().message;
      return std::nullopt;
    }
    return flic_bytes_.bytes();
  }
  if (gif_) {
    if (const share::Status finished = gif_->finish(); !finished) {
      error_ = finished.error().message;
      return std::nullopt;
    }
    return std::move(gif_bytes_);
  }
  // A video ends here with error_ still empty: its pictures were handed out step by step and there
  // is no file to return.
  return std::nullopt;
}

}  // namespace zoetra::web
