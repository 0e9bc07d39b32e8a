// The page's way into the core: an animation to check and play, and the
// converter's run over pictures the page hands over one at a time.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "anim/frame_cursor.h"
#include "anim/memory_stream.h"
#include "anim/timing.h"
#include "common/canvas.h"
#include "common/pixel.h"
#include "driver/batch.h"
#include "driver/console.h"
#include "driver/options.h"
#include "share/frame_png.h"
#include "share/playback.h"
#include "share/png_writer.h"
#include "share/report.h"
#include "web/export_job.h"
#include "web/names.h"
#include "web/report.h"

namespace zoetra::web {

namespace {

using emscripten::val;

std::vector<std::uint8_t> bytes_of(const val& array) {
  std::vector<std::uint8_t> bytes(array["length"].as<std::size_t>());
  val(emscripten::typed_memory_view(bytes.size(), bytes.data())).call<void>("set", array);
  return bytes;
}

std::vector<std::string> strings_of(const val& array) {
  std::vector<std::string> strings;
  const int count = array["length"].as<int>();
  for (int i = 0; i < count; ++i) strings.push_back(array[i].as<std::string>());
  return strings;
}

// A Uint8Array of its own: constructed from a view of the module's memory,
// it copies what the view shows.
val copy_to_js(std::span<const std::uint8_t> bytes) {
  return val::global("Uint8Array").new_(emscripten::typed_memory_view(bytes.size(), bytes.data()));
}

// An animation dropped on the page: its frames, and when to show which.
class Animation {
 public:
  explicit Animation(const val& bytes) : file_(bytes_of(bytes)) {
    anim::OpenedCursor opened = anim::FrameCursor::open(file_);
    cursor_ = std::move(opened.cursor);
  }

  // Frames that can be shown: all, or those before the file's first fault.
  int frames() const { return cursor_ ? static_cast<int>(cursor_->frames()) : 0; }
  int frames_in_file() const { return cursor_ ? static_cast<int>(cursor_->frames_in_file()) : 0; }
  int speed() const { return cursor_ ? static_cast<int>(cursor_->header().speed.count) : 0; }
  int width() const { return cursor_ ? cursor_->header().width : 0; }
  int height() const { return cursor_ ? cursor_->header().height : 0; }
  // Frames a second of the file's speed.
  double file_rate() const { return cursor_ ? anim::frame_rate(cursor_->header().speed) : 0; }
  // A rate in the words of info's speed line: "14.9 frames a second", and
  // the number alone.
  std::string rate_text(double rate) const { return share::rate_text(rate, member()); }
  std::string rate_number(double rate) const { return share::rate_number(rate, member()); }
  // Where frame `index` stands in the file's own time, in seconds: the key
  // frame at 0, each frame one period after the one before.
  double seconds(int index) const {
    if (!cursor_) return 0;
    return std::max(index, 0) * anim::frame_period_ms(cursor_->header().speed) / 1000;
  }

  // Starts playback at `now` (milliseconds), at frame `start`, paused or not,
  // at the file's rate or one already chosen, on and on or once.
  void play(int start, bool paused, double rate, bool once, double now) {
    if (!cursor_) return;
    share::PlaybackSettings settings;
    settings.frames = cursor_->frames();
    settings.closes_loop = cursor_->closes_loop();
    settings.rate = rate > 0 ? rate : file_rate();
    settings.start = static_cast<std::size_t>(std::max(start, 0));
    settings.paused = paused;
    settings.once = once;
    playback_.emplace(settings, now);
  }
  // The frame due at `now`.
  int advance(double now) {
    return playback_ ? static_cast<int>(playback_->advance(now).frame) : 0;
  }
  // Once played to its end, Play starts again from frame 0.
  void toggle_pause(double now) {
    with_playback([&](share::Playback& p) {
      if (p.finished()) {
        p.home(now);
      } else {
        p.toggle_pause(now);
      }
    });
  }
  void step_forward() {
    with_playback([](share::Playback& p) { p.step_forward(); });
  }
  void step_back() {
    with_playback([](share::Playback& p) { p.step_back(); });
  }
  void home(double now) {
    with_playback([&](share::Playback& p) { p.home(now); });
  }
  void faster(double now) {
    with_playback([&](share::Playback& p) { p.faster(now); });
  }
  void slower(double now) {
    with_playback([&](share::Playback& p) { p.slower(now); });
  }
  int frame() const { return playback_ ? static_cast<int>(playback_->frame()) : 0; }
  bool paused() const { return playback_ ? playback_->paused() : true; }
  bool finished() const { return playback_ && playback_->finished(); }
  double rate() const { return playback_ ? playback_->rate() : 0; }

  // Decodes frame `index` into the RGBA picture; false when it cannot be shown.
  bool show(int index) {
    if (!cursor_ || index < 0 || static_cast<std::size_t>(index) >= cursor_->frames()) return false;
    const anim::FrameImage& picture = cursor_->seek(static_cast<std::size_t>(index));
    const auto width = static_cast<std::size_t>(picture.width());
    rgba_.resize(width * static_cast<std::size_t>(picture.height()) * 4);
    row_.resize(width * 3);
    std::uint8_t* out = rgba_.data();
    for (int y = 0; y < picture.height(); ++y) {
      picture.rgb_row(y, row_.data());
      for (std::size_t x = 0; x < width; ++x, out += 4) {
        out[0] = row_[3 * x];
        out[1] = row_[3 * x + 1];
        out[2] = row_[3 * x + 2];
        out[3] = 255;
      }
    }
    return true;
  }
  // A view of the picture show() drew, valid until the next call into the module.
  val rgba() const { return val(emscripten::typed_memory_view(rgba_.size(), rgba_.data())); }

  // Frame `index` as a PNG file, the bytes zoetra-view's extract writes for
  // it; null when it cannot be shown or memory runs short.
  val png(int index) {
    if (!cursor_ || index < 0 || static_cast<std::size_t>(index) >= cursor_->frames()) {
      return val::null();
    }
    try {
      std::vector<std::uint8_t> bytes;
      share::PngWriter writer([&bytes](std::span<const std::uint8_t> part) {
        bytes.insert(bytes.end(), part.begin(), part.end());
        return share::Status{};
      });
      if (!share::write_frame_png(cursor_->seek(static_cast<std::size_t>(index)), writer)) {
        return val::null();
      }
      return copy_to_js(bytes);
    } catch (const std::bad_alloc&) {
      return val::null();
    }
  }

 private:
  anim::Member member() const { return cursor_ ? cursor_->header().member : anim::Member::own; }

  template <typename Action>
  void with_playback(Action action) {
    if (playback_) action(*playback_);
  }

  std::vector<std::uint8_t> file_;
  std::unique_ptr<anim::FrameCursor> cursor_;
  std::optional<share::Playback> playback_;
  std::vector<std::uint8_t> rgba_;
  std::vector<std::uint8_t> row_;  // one row of the picture as RGB
};

// check's verdict and info's table for the file as `name`; they walk it whole.
val check_animation(const std::string& name, const val& bytes) {
  const std::vector<std::uint8_t> file = bytes_of(bytes);
  const Report report = report_animation(name, file);
  val result = val::object();
  result.set("verdict", report.verdict);
  result.set("info", report.info);
  result.set("note", report.note);
  return result;
}

// The console's text as it grows, so that it can be shown while the run goes on.
class ConsoleText {
 public:
  ConsoleText() : file_(open_memstream(&text_, &size_)) {}
  ~ConsoleText() {
    if (file_ != nullptr) std::fclose(file_);
    std::free(text_);
  }
  ConsoleText(const ConsoleText&) = delete;
  ConsoleText& operator=(const ConsoleText&) = delete;
  std::FILE* file() const { return file_; }
  // Console flushes after every line it writes.
  std::string text() const { return text_ == nullptr ? std::string() : std::string(text_, size_); }

 private:
  char* text_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};

// Runs the converter over `pictures` (an array of names) with the Make
// form's `choices`: {pingPong, dither, fit, byNumber} as booleans, `speed`
// as the text after /speed=, `background` as "#RRGGBB" or empty for none.
// Messages name the form's choices rather than the command line's options.
// `read(index)` returns the bytes of picture `index` as a Uint8Array;
// `progress(console_text)` is called before each picture is read. Returns
// {console, message, ok, file}: the whole console, the message the run
// ended with when it failed, and the animation when ok.
val make_animation(const val& pictures, const val& choices, const val& read, const val& progress) {
  const std::vector<std::string> names = strings_of(pictures);
  std::map<std::string, int> index_of;
  for (std::size_t i = 0; i < names.size(); ++i) index_of.emplace(names[i], static_cast<int>(i));
  ConsoleText text;
  driver::Console console(text.file());
  driver::Options options;
  options.ping_pong = choices["pingPong"].as<bool>();
  options.dither = choices["dither"].as<bool>();
  options.fit = choices["fit"].as<bool>();
  options.sort_by_number = choices["byNumber"].as<bool>();
  options.wording = driver::Wording::page;
  const std::string speed = choices["speed"].as<std::string>();
  const std::string background = choices["background"].as<std::string>();
  // The pictures the page hands over, each asked for at its turn.
  class PagePictures final : public driver::PictureSource {
   public:
    PagePictures(const std::map<std::string, int>& index_of, const val& read, const val& progress,
                 const ConsoleText& text)
        : index_of_(index_of), read_(read), progress_(progress), text_(text) {}
    driver::Result<std::unique_ptr<driver::PictureFile>> open(const std::string& name) override {
      progress_(text_.text());
      const auto found = index_of_.find(name);
      if (found == index_of_.end()) return driver::open_error(name, ENOENT);
      const val array = read_(found->second);
      if (array.isNull() || array.isUndefined()) return driver::open_error(name, ENOENT);
      return driver::picture_in_memory(bytes_of(array));
    }

   private:
    const std::map<std::string, int>& index_of_;
    const val& read_;
    const val& progress_;
    const ConsoleText& text_;
  };
  PagePictures reader(index_of, read, progress, text);
  anim::MemoryStream output;
  std::optional<driver::Error> error;
  // The speed box holds what would follow /speed= on the command line.
  bool out_of_memory = false;
  std::size_t message_at = 0;  // where the message that ends a failed run begins
  try {
    const std::optional<int> parsed = driver::parse_speed(speed);
    if (!background.empty()) options.background = driver::parse_background(background);
    if (!parsed) {
      error = driver::speed_error();
    } else if (!background.empty() && !options.background) {
      error = driver::Error{.cause = driver::Cause::invalid_background};
    } else {
      options.speed = *parsed;
      if (const auto ran = driver::run_pictures(names, options, reader, console, output); !ran) {
        error = ran.error();
      }
    }
    message_at = text.text().size();
    if (error) driver::report(console, *error);
  } catch (const std::bad_alloc&) {
    // As the program ends when memory runs out.
    out_of_memory = true;
    message_at = text.text().size();
    console.print(load_status_message(LoadStatus::cannot_allocate));
  }
  val result = val::object();
  const std::string all = text.text();
  result.set("console", all);
  result.set("message", all.substr(std::min(message_at, all.size())));
  const bool ok = !error && !out_of_memory;
  result.set("ok", ok);
  result.set("file", ok ? copy_to_js(output.bytes()) : val::null());
  return result;
}

std::string made_name_of(const val& pictures, bool by_number) {
  return made_name(strings_of(pictures), by_number);
}
std::string output_name_of(const std::string& typed) {
  return output_name(typed);
}
std::string export_name_of(const std::string& animation, const std::string& extension) {
  return export_name(animation, extension);
}

// A WebP frame's work as the page passes it between workers: {id, width,
// scale, rect: {x, y, width, height}, way (0 first, 1 both, 2 plain, 3
// blended), shown, next}, the two pictures as the bytes of their ARGB words.
val work_to_js(const share::WebpAnimation::Work& work) {
  const auto words = [](const std::vector<std::uint32_t>& argb) {
    return copy_to_js({reinterpret_cast<const std::uint8_t*>(argb.data()), argb.size() * 4});
  };
  val rect = val::object();
  rect.set("x", work.rect.x);
  rect.set("y", work.rect.y);
  rect.set("width", work.rect.width);
  rect.set("height", work.rect.height);
  val out = val::object();
  out.set("id", work.id);
  out.set("width", work.width);
  out.set("scale", work.scale);
  out.set("rect", rect);
  out.set("way", static_cast<int>(work.way));
  out.set("shown", words(*work.shown));
  out.set("next", words(*work.next));
  return out;
}

share::WebpAnimation::Work work_of(const val& in) {
  const auto words = [](const val& bytes) {
    const std::vector<std::uint8_t> raw = bytes_of(bytes);
    auto argb = std::make_shared<std::vector<std::uint32_t>>(raw.size() / 4);
    std::memcpy(argb->data(), raw.data(), argb->size() * 4);
    return argb;
  };
  share::WebpAnimation::Work work;
  work.id = in["id"].as<int>();
  work.width = in["width"].as<int>();
  work.scale = in["scale"].as<int>();
  const val rect = in["rect"];
  work.rect = {rect["x"].as<int>(), rect["y"].as<int>(), rect["width"].as<int>(),
               rect["height"].as<int>()};
  work.way = static_cast<share::WebpAnimation::Work::Way>(in["way"].as<int>());
  work.shown = words(in["shown"]);
  work.next = words(in["next"]);
  return work;
}

// What a work gave, as the page passes it back: {id, bitstream, blend,
// settles, error}.
share::WebpAnimation::Done done_of(const val& in) {
  share::WebpAnimation::Done done;
  done.id = in["id"].as<int>();
  done.bitstream = bytes_of(in["bitstream"]);
  done.blend = in["blend"].as<bool>();
  done.settles = in["settles"].as<bool>();
  done.error = in["error"].as<int>();
  return done;
}

// Encodes a work another instance handed out; what it gave.
val encode_webp_work(const val& in) {
  const share::WebpAnimation::Done done = share::WebpAnimation::encode(work_of(in));
  val out = val::object();
  out.set("id", done.id);
  out.set("bitstream", copy_to_js(done.bitstream));
  out.set("blend", done.blend);
  out.set("settles", done.settles);
  out.set("error", done.error);
  return out;
}

// An export of the animation in `bytes` (web/export_job.h), for the worker to
// step through.
class Export {
 public:
  // `encoders`: how many WebP frames other module instances encode at a time,
  // 0 for none (each is encoded here).
  Export(const val& bytes, const std::string& format, const std::string& fps,
         const std::string& scale, int encoders)
      : job_(bytes_of(bytes), format, fps, scale, static_cast<unsigned>(std::max(encoders, 0))) {}
  std::string error() const { return job_.error(); }
  bool refused() const { return job_.refused(); }
  int frames() const { return static_cast<int>(job_.frames()); }
  int done() const { return static_cast<int>(job_.done()); }
  int steps() const { return static_cast<int>(job_.steps()); }
  int steps_done() const { return static_cast<int>(job_.steps_done()); }
  bool complete() const { return job_.complete(); }
  std::string note() const { return job_.note(); }
  bool step() { return job_.step(); }
  int width() const { return job_.width(); }
  int height() const { return job_.height(); }
  double frame_rate() const { return job_.frame_rate(); }
  double start() const { return job_.start(); }
  double duration() const { return job_.duration(); }
  // A view of the last step's picture, valid until the next call into the module.
  val rgba() const {
    const auto picture = job_.rgba();
    return val(emscripten::typed_memory_view(picture.size(), picture.data()));
  }
  // The file, or null.
  val finish() {
    const auto bytes = job_.finish();
    return bytes ? copy_to_js(*bytes) : val::null();
  }

  // A WebP frame's work to hand out (work_to_js()), cut down to what its
  // rectangle shows; null when there is none.
  val webp_work() {
    const auto work = job_.webp_work();
    return work ? work_to_js(work->cropped()) : val::null();
  }
  // The id of the work step() or finish() needs back first; -1 for none.
  int webp_awaiting(bool finishing) const { return job_.webp_awaiting(finishing).value_or(-1); }
  void webp_give_back(const val& done) { job_.webp_give_back(done_of(done)); }

 private:
  ExportJob job_;
};

}  // namespace

EMSCRIPTEN_BINDINGS(zoetra) {
  emscripten::class_<Animation>("Animation")
      .constructor<const val&>()
      .function("frames", &Animation::frames)
      .function("framesInFile", &Animation::frames_in_file)
      .function("speed", &Animation::speed)
      .function("width", &Animation::width)
      .function("height", &Animation::height)
      .function("fileRate", &Animation::file_rate)
      .function("rateText", &Animation::rate_text)
      .function("rateNumber", &Animation::rate_number)
      .function("seconds", &Animation::seconds)
      .function("play", &Animation::play)
      .function("advance", &Animation::advance)
      .function("togglePause", &Animation::toggle_pause)
      .function("stepForward", &Animation::step_forward)
      .function("stepBack", &Animation::step_back)
      .function("home", &Animation::home)
      .function("faster", &Animation::faster)
      .function("slower", &Animation::slower)
      .function("frame", &Animation::frame)
      .function("paused", &Animation::paused)
      .function("finished", &Animation::finished)
      .function("rate", &Animation::rate)
      .function("show", &Animation::show)
      .function("rgba", &Animation::rgba)
      .function("png", &Animation::png);
  emscripten::class_<Export>("Export")
      .constructor<const val&, const std::string&, const std::string&, const std::string&, int>()
      .function("error", &Export::error)
      .function("refused", &Export::refused)
      .function("frames", &Export::frames)
      .function("note", &Export::note)
      .function("done", &Export::done)
      .function("steps", &Export::steps)
      .function("stepsDone", &Export::steps_done)
      .function("complete", &Export::complete)
      .function("step", &Export::step)
      .function("width", &Export::width)
      .function("height", &Export::height)
      .function("frameRate", &Export::frame_rate)
      .function("start", &Export::start)
      .function("duration", &Export::duration)
      .function("rgba", &Export::rgba)
      .function("finish", &Export::finish)
      .function("webpWork", &Export::webp_work)
      .function("webpAwaiting", &Export::webp_awaiting)
      .function("webpGiveBack", &Export::webp_give_back);
  emscripten::function("encodeWebpWork", &encode_webp_work);
  emscripten::function("checkAnimation", &check_animation);
  emscripten::function("makeAnimation", &make_animation);
  emscripten::function("madeName", &made_name_of);
  emscripten::function("outputName", &output_name_of);
  emscripten::function("exportName", &export_name_of);
}

}  // namespace zoetra::web
