#include "view/export_encoders.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "common/pixel.h"
#include "share/gif_animation.h"
#include "share/gif_colours.h"
#include "share/webp_animation.h"
#include "view/file_io.h"
#include "view/threads.h"

namespace zoetra::view {

namespace {

std::string av_error_text(int code) {
  std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
  av_strerror(code, text.data(), text.size());
  return text.data();
}

// Whether a library's line says memory ran short: libvpx's open then
// returns EINVAL and libx264 a generic error, so only its words tell.
bool says_out_of_memory(std::string_view line) {
  constexpr std::array<std::string_view, 4> kWords = {"Memory allocation error", "malloc of size",
                                                      "Cannot allocate memory", "out of memory"};
  return std::any_of(kWords.begin(), kWords.end(),
                     [line](std::string_view word) { return line.find(word) != line.npos; });
}

// Set by a library's line that says memory ran short, since the last call
// into an encoder began.
std::atomic<bool> library_out_of_memory{false};

// FFmpeg's log, for the whole process: failures come back as values and
// are said in the program's words, so the lines are only read, never shown.
void library_log(void* /*context*/, int level, const char* format, va_list args) {
  if (level > AV_LOG_ERROR) return;
  std::array<char, 512> line{};
  std::vsnprintf(line.data(), line.size(), format, args);  // NOLINT: FFmpeg's format
  if (says_out_of_memory(line.data())) library_out_of_memory = true;
}

// Holds the standard error's descriptor on a memory file while a library
// that writes there itself runs (x264's allocator prints its failures
// whatever the log level). Its own lines are dropped; any other line, from
// this process rather than the library, goes on to the standard error.
class LibraryStderr {
 public:
  LibraryStderr() {
    std::fflush(stderr);
    held_ = memfd_create("library-stderr", MFD_CLOEXEC);
    if (held_ < 0) return;  // without a descriptor to spare, the lines stay
    saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (saved_ < 0 || dup2(held_, STDERR_FILENO) < 0) {
      if (saved_ >= 0) close(saved_);
      close(held_);
      held_ = saved_ = -1;
    }
  }
  ~LibraryStderr() {
    if (held_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    std::string text;
    std::array<char, 4096> chunk{};
    for (off_t at = 0;;) {
      const ssize_t got = pread(held_, chunk.data(), chunk.size(), at);
      if (got <= 0) break;
      text.append(chunk.data(), static_cast<std::size_t>(got));
      at += got;
    }
    close(held_);
    std::string others;
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = text.find('\n', start);
      end = end == text.npos ? text.size() : end + 1;
      const std::string_view line(text.data() + start, end - start);
      if (line.rfind("x264 [", 0) == 0) {
        if (says_out_of_memory(line)) library_out_of_memory = true;
      } else {
        others.append(line);
      }
      start = end;
    }
    if (!others.empty()) {
      [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, others.data(), others.size());
    }
  }
  LibraryStderr(const LibraryStderr&) = delete;
  LibraryStderr& operator=(const LibraryStderr&) = delete;

 private:
  int held_ = -1;
  int saved_ = -1;
};

// Rows `top` to `top + rows` of the picture as 8-bit RGB rows from `rgb` on,
// each pixel repeated `scale` times both ways.
void widen(const anim::FrameImage& picture, int top, int rows, int scale, std::uint8_t* rgb,
           std::ptrdiff_t stride) {
  const std::size_t width = static_cast<std::size_t>(picture.width());
  const std::size_t row_bytes = width * 3 * static_cast<std::size_t>(scale);
  std::vector<std::uint8_t> source(scale == 1 ? 0 : width * 3);
  for (int y = 0; y < rows; ++y) {
    std::uint8_t* row = rgb + static_cast<std::ptrdiff_t>(y) * scale * stride;
    if (scale == 1) {
      picture.rgb_row(top + y, row);
      continue;
    }
    picture.rgb_row(top + y, source.data());
    std::uint8_t* out = row;
    for (std::size_t x = 0; x < width; ++x) {
      for (int k = 0; k < scale; ++k, out += 3) std::memcpy(out, &source[3 * x], 3);
    }
    for (int k = 1; k < scale; ++k) std::memcpy(row + k * stride, row, row_bytes);
  }
}

struct FormatCloser {
  void operator()(AVFormatContext* format) const {
    if (format->pb != nullptr) avio_closep(&format->pb);
    avformat_free_context(format);
  }
};
struct CodecCloser {
  void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
};
struct FrameCloser {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketCloser {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScaleCloser {
  void operator()(SwsContext* scale) const { sws_freeContext(scale); }
};
struct DictionaryCloser {
  void operator()(AVDictionary* dictionary) const { av_dict_free(&dictionary); }
};

// One video stream through one FFmpeg encoder into one file.
class AvWriter {
 public:
  struct Setup {
    const char* muxer;
    const char* codec;
    AVPixelFormat pixels;
    int width;
    int height;
    share::Rational time_base;
    share::Rational period;
    share::Rational sample_aspect{1, 1};
    std::vector<std::pair<const char*, std::string>> codec_options;
    std::vector<std::pair<const char*, std::string>> muxer_options;
    int max_threads = 0;         // 0: as many as the processors
    bool prints_itself = false;  // the encoder writes on the standard error itself
  };

  // Opens `path`; messages name the output `settings.shown_as`, and a
  // failed write as `settings.write_failure` says.
  Status open(const Setup& setup, const std::filesystem::path& path,
              const EncodeSettings& settings) {
    path_ = settings.shown_as;
    write_failure_ = settings.write_failure;
    prints_itself_ = setup.prints_itself;
    return call([&] { return start(setup, path); });
  }

  // Changes an option of the running encoder, for the frames sent after.
  bool set_option(const char* key, const char* value) {
    return av_opt_set(codec_->priv_data, key, value, 0) >= 0;
  }

  // The frame to fill before send(), or null when memory ran short; the
  // encoder may still hold the last one.
  AVFrame* frame() {
    if (av_frame_make_writable(frame_.get()) < 0) return nullptr;
    return frame_.get();
  }

  Status send(std::int64_t pts, std::int64_t duration) {
    return call([&] { return encode(pts, duration); });
  }

  Status finish() {
    return call([&] { return end(); });
  }

  Error out_of_memory() const {
    return Error{"cannot write '" + path_ + "': out of memory", Cause::out_of_memory};
  }

 private:
  // A step into the encoder, whose failure for want of memory is said as
  // such, whatever code the library gave it.
  template <typename Step>
  Status call(const Step& step) {
    library_out_of_memory = false;
    Status done;
    {
      std::optional<LibraryStderr> quiet;
      if (prints_itself_) quiet.emplace();
      done = step();
    }
    if (!done && library_out_of_memory) return out_of_memory();
    return done;
  }

  Status start(const Setup& setup, const std::filesystem::path& path) {
    const std::string url = "file:" + path.string();
    AVFormatContext* format = nullptr;
    int code = avformat_alloc_output_context2(&format, nullptr, setup.muxer, url.c_str());
    if (code < 0) return failed("no " + std::string(setup.muxer) + " muxer", code);
    format_.reset(format);
    const AVCodec* codec = avcodec_find_encoder_by_name(setup.codec);
    if (codec == nullptr) {
      return Error{"cannot write '" + path_ + "': this FFmpeg has no " + setup.codec + " encoder"};
    }
    // As many threads as the encoder can use, or as the process may have:
    // an encoder that cannot start one fails, and so a failed start is
    // tried again on one thread, as the encoder's own buffers may have
    // taken the room that the threads' stacks needed.
    const int wanted =
        setup.max_threads > 0 ? std::min(processors(), setup.max_threads) : processors();
    const int startable = startable_threads(wanted);
    int threads = setup.max_threads > 0 ? wanted : 0;
    if (startable != wanted) threads = std::max(1, startable / 2);
    code = open_codec(*codec, setup, threads);
    if (code < 0 && code != AVERROR(ENOMEM) && threads != 1) code = open_codec(*codec, setup, 1);
    if (code == kNoContext) return out_of_memory();
    if (code < 0) return failed("cannot start the " + std::string(setup.codec) + " encoder", code);
    const AVCodecContext& c = *codec_;

    stream_ = avformat_new_stream(format, nullptr);
    if (stream_ == nullptr) return out_of_memory();
    code = avcodec_parameters_from_context(stream_->codecpar, &c);
    if (code < 0) return failed("cannot set up the stream", code);
    stream_->time_base = c.time_base;
    stream_->sample_aspect_ratio = c.sample_aspect_ratio;
    stream_->avg_frame_rate = c.framerate;
    code = avio_open(&format->pb, url.c_str(), AVIO_FLAG_WRITE);
    if (code < 0) return write_failed("cannot open", code);
    AVDictionary* muxer_options = nullptr;
    for (const auto& [key, value] : setup.muxer_options) {
      av_dict_set(&muxer_options, key, value.c_str(), 0);
    }
    code = avformat_write_header(format, &muxer_options);
    av_dict_free(&muxer_options);
    if (code < 0) return write_failed("cannot write the header", code);

    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!frame_ || !packet_) return out_of_memory();
    frame_->format = setup.pixels;
    frame_->width = setup.width;
    frame_->height = setup.height;
    code = av_frame_get_buffer(frame_.get(), 0);
    if (code < 0) return failed("cannot make a frame", code);
    return {};
  }

  Status encode(std::int64_t pts, std::int64_t duration) {
    frame_->pts = pts;
    durations_[pts] = duration;
    const int code = avcodec_send_frame(codec_.get(), frame_.get());
    if (code < 0) return failed("cannot encode a frame", code);
    return drain();
  }

  Status end() {
    int code = avcodec_send_frame(codec_.get(), nullptr);
    if (code < 0) return failed("cannot finish encoding", code);
    if (Status done = drain(); !done) return done;
    code = av_write_trailer(format_.get());
    if (code < 0) return write_failed("cannot finish the file", code);
    code = avio_closep(&format_->pb);
    if (code < 0) return write_failed("cannot finish the file", code);
    return {};
  }

  static constexpr int kNoContext = AVERROR(ENOMEM) - 1;  // no code of FFmpeg's

  // A fresh encoder context opened with `threads` (0: the encoder's choice).
  int open_codec(const AVCodec& codec, const Setup& setup, int threads) {
    codec_.reset(avcodec_alloc_context3(&codec));
    if (!codec_) return kNoContext;
    AVCodecContext& c = *codec_;
    c.width = setup.width;
    c.height = setup.height;
    c.pix_fmt = setup.pixels;
    c.time_base =
        AVRational{static_cast<int>(setup.time_base.num), static_cast<int>(setup.time_base.den)};
    c.framerate =
        AVRational{static_cast<int>(setup.period.den), static_cast<int>(setup.period.num)};
    c.sample_aspect_ratio = AVRational{static_cast<int>(setup.sample_aspect.num),
                                       static_cast<int>(setup.sample_aspect.den)};
    c.thread_count = threads;
    if (setup.pixels == AV_PIX_FMT_YUV420P) {
      c.color_range = AVCOL_RANGE_MPEG;
      c.colorspace = AVCOL_SPC_SMPTE170M;
    }
    if ((format_->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
      c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    AVDictionary* options = nullptr;
    for (const auto& [key, value] : setup.codec_options) {
      av_dict_set(&options, key, value.c_str(), 0);
    }
    const int code = avcodec_open2(&c, &codec, &options);
    av_dict_free(&options);
    return code;
  }

  Error failed(const std::string& what, int code) const {
    if (code == AVERROR(ENOMEM)) return out_of_memory();
    return Error{"cannot write '" + path_ + "': " + what + ": " + av_error_text(code)};
  }

  // A failure of the muxer's writes to the file.
  Error write_failed(const std::string& what, int code) const {
    if (code == AVERROR(ENOMEM)) return out_of_memory();
    return Error{write_failure_ + ": " + what + ": " + av_error_text(code), Cause::cannot_write};
  }

  Status drain() {
    for (;;) {
      const int code = avcodec_receive_packet(codec_.get(), packet_.get());
      if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return {};
      if (code < 0) return failed("cannot encode a frame", code);
      if (const auto it = durations_.find(packet_->pts); it != durations_.end()) {
        packet_->duration = it->second;
        durations_.erase(it);
      }
      av_packet_rescale_ts(packet_.get(), codec_->time_base, stream_->time_base);
      packet_->stream_index = stream_->index;
      const int written = av_interleaved_write_frame(format_.get(), packet_.get());
      if (written < 0) return write_failed("cannot write a frame", written);
    }
  }

  std::string path_;  // the output as messages name it
  std::string write_failure_;
  bool prints_itself_ = false;
  std::unique_ptr<AVFormatContext, FormatCloser> format_;
  std::unique_ptr<AVCodecContext, CodecCloser> codec_;
  std::unique_ptr<AVFrame, FrameCloser> frame_;
  std::unique_ptr<AVPacket, PacketCloser> packet_;
  AVStream* stream_ = nullptr;
  std::map<std::int64_t, std::int64_t> durations_;  // by pts, until its packet comes
};

// Pictures past which an encoder's own buffers are kept to a few frames.
bool large(const AvWriter::Setup& setup) {
  constexpr int kLargePixels = 2'000'000;  // --scale 3 and more of 640 x 480
  return setup.width * setup.height > kLargePixels;
}

// APNG as it is, MP4 and WebM through YUV 4:2:0.
class VideoEncoder final : public FrameEncoder {
 public:
  Status open(const EncodeSettings& settings, const std::filesystem::path& path) {
    scale_ = settings.scale;
    width_ = settings.width * scale_;
    height_ = settings.height * scale_;
    AvWriter::Setup setup{};
    setup.width = width_;
    setup.height = height_;
    if (settings.format != share::ExportFormat::apng) {
      // 4:2:0 takes even sides: an odd one gains a copy of its last line.
      setup.width = padded_side(width_);
      setup.height = padded_side(height_);
    }
    padded_width_ = setup.width;
    padded_height_ = setup.height;
    setup.time_base = settings.time_base;
    setup.period = settings.period;
    setup.sample_aspect = settings.sample_aspect;
    const std::string quality = std::to_string(settings.quality);
    switch (settings.format) {
      case share::ExportFormat::apng:
        setup.muxer = "apng";
        setup.codec = "apng";
        setup.pixels = AV_PIX_FMT_RGB24;
        setup.muxer_options = {{"plays", "0"}};
        break;
      case share::ExportFormat::mp4:
        setup.muxer = "mp4";
        setup.codec = "libx264";
        setup.pixels = AV_PIX_FMT_YUV420P;
        setup.prints_itself = true;
        // A large picture is held in a few frames only: the encoder keeps
        // each of its frames several times over (half-pixel planes, the
        // look-ahead, frame threads), over 2 GB at --scale 8. Whole-pixel
        // motion loses little on pictures of repeated pixels.
        if (large(setup)) {
          // A constant quantiser, as the rate factor keeps quarter-size
          // planes of every frame for its estimates (80 MB at --scale 8).
          // Three below the rate factor gives about the same PSNR on the
          // pictures measured, with files mostly smaller.
          setup.codec_options = {{"qp", std::to_string(std::max(0, settings.quality - 3))}};
          setup.codec_options.emplace_back(
              "x264-params",
              "ref=1:bframes=0:rc-lookahead=0:subme=0:scenecut=0:weightp=0:sliced-threads=1");
          // Each slice thread holds buffers of its own: two keep the
          // speed, 30 MB less at --scale 8 than one for each processor.
          setup.max_threads = 2;
        } else {
          setup.codec_options = {{"crf", quality}};
        }
        setup.muxer_options = {{"movflags", "+faststart"}};
        break;
      case share::ExportFormat::webm:
        setup.muxer = "webm";
        setup.codec = "libvpx-vp9";
        setup.pixels = AV_PIX_FMT_YUV420P;
        setup.codec_options = {
            {"crf", quality}, {"b", "0"}, {"deadline", "good"}, {"cpu-used", "2"}, {"row-mt", "1"}};
        // Without the look-ahead's 25 frames in waiting, and with fewer
        // threads, each of which holds 6 MB of its own at --scale 8: past
        // eight they add no speed. What stays is the encoder's own, sized
        // by the picture whatever its settings (docs/viewer.md).
        if (large(setup)) {
          setup.codec_options.emplace_back("lag-in-frames", "0");
          setup.max_threads = 8;
        }
        break;
      default:
        return Error{"cannot write '" + settings.shown_as + "': not a video format"};
    }
    pixels_ = setup.pixels;
    if (pixels_ != AV_PIX_FMT_RGB24) {
      // The picture is converted in bands, so that only a band of it is
      // ever held in RGB.
      band_.resize(static_cast<std::size_t>(setup.width) * 3 *
                   static_cast<std::size_t>(kBandRows * scale_ + 1));
      // Area averaging for the halved colour planes: sharp colour edges do
      // not ring, which is worth about 3 dB over bicubic on test patterns.
      to_yuv_.reset(sws_getContext(setup.width, setup.height, AV_PIX_FMT_RGB24, setup.width,
                                   setup.height, pixels_, SWS_AREA | SWS_ACCURATE_RND, nullptr,
                                   nullptr, nullptr));
      if (!to_yuv_) {
        return Error{"cannot write '" + settings.shown_as + "': no colour conversion"};
      }
    }
    return writer_.open(setup, path, settings);
  }

  Status add(const anim::FrameImage& picture, const share::ShownFrame& shown) override {
    AVFrame* frame = writer_.frame();
    if (frame == nullptr) return writer_.out_of_memory();
    if (pixels_ == AV_PIX_FMT_RGB24) {
      widen(picture, 0, picture.height(), scale_, frame->data[0], frame->linesize[0]);
    } else {
      const int stride = padded_width_ * 3;
      for (int top = 0; top < picture.height(); top += kBandRows) {
        const int rows = std::min(kBandRows, picture.height() - top);
        widen(picture, top, rows, scale_, band_.data(), stride);
        int band_rows = rows * scale_;
        if (padded_width_ != width_) {
          for (int y = 0; y < band_rows; ++y) {
            std::uint8_t* row = band_.data() + static_cast<std::ptrdiff_t>(y) * stride;
            std::memcpy(row + width_ * 3, row + (width_ - 1) * 3, 3);
          }
        }
        if (top + rows == picture.height() && padded_height_ != height_) {
          std::memcpy(band_.data() + static_cast<std::ptrdiff_t>(band_rows) * stride,
                      band_.data() + static_cast<std::ptrdiff_t>(band_rows - 1) * stride,
                      static_cast<std::size_t>(stride));
          ++band_rows;
        }
        const std::uint8_t* planes[] = {band_.data()};
        const int strides[] = {stride};
        sws_scale(to_yuv_.get(), planes, strides, top * scale_, band_rows, frame->data,
                  frame->linesize);
      }
    }
    return writer_.send(shown.start, shown.duration);
  }

  Status finish() override { return writer_.finish(); }

 private:
  AvWriter writer_;
  int scale_ = 1;
  static constexpr int kBandRows = 16;  // of the picture; even, for the halved colour planes
  int width_ = 0;                       // of the pictures, scaled
  int height_ = 0;
  int padded_width_ = 0;  // of the output
  int padded_height_ = 0;
  AVPixelFormat pixels_ = AV_PIX_FMT_RGB24;
  std::vector<std::uint8_t> band_;
  std::unique_ptr<SwsContext, ScaleCloser> to_yuv_;
};

// GIF: the palettes and indices of share/gif_colours.h, the frames packed
// by the writer the web page uses too, straight into the file.
class GifEncoder final : public FrameEncoder {
 public:
  Status open(const EncodeSettings& settings, ReplacingFile& output) {
    output_ = &output;
    path_ = settings.shown_as;
    write_failure_ = settings.write_failure;
    indices_.resize(static_cast<std::size_t>(settings.width) *
                    static_cast<std::size_t>(settings.height));
    animation_ = std::make_unique<share::GifAnimation>(
        settings.width, settings.height, settings.scale,
        [&output](std::span<const std::uint8_t> bytes) { return output.append(bytes).ok(); });
    return {};
  }

  bool wants_survey() const override { return true; }
  void survey(const anim::FrameImage& picture) override { colours_.survey(picture); }

  Status add(const anim::FrameImage& picture, const share::ShownFrame& shown) override {
    const share::GifColours::Mapped mapped = colours_.map(picture, indices_);
    if (mapped.palette == nullptr) {
      return Error{"cannot write '" + path_ + "': " + colours_.error()};
    }
    if (!animation_->add(indices_, *mapped.palette, mapped.whole,
                         static_cast<int>(shown.duration))) {
      return failed();
    }
    return {};
  }

  Status finish() override {
    if (!animation_->finish()) return failed();
    return {};
  }

 private:
  Error failed() const {
    if (OutputStatus written = output_->status(); !written) {
      return Error{write_failure_ + ": " + written.error().reason(), Cause::cannot_write};
    }
    return Error{"cannot write '" + path_ + "': " + animation_->error()};
  }

  ReplacingFile* output_ = nullptr;
  std::string path_;  // the output as messages name it
  std::string write_failure_;
  share::GifColours colours_;
  std::unique_ptr<share::GifAnimation> animation_;
  std::vector<std::uint8_t> indices_;  // of the frame, before scaling
};

// Lossless animated WebP, through the writer the web page uses too.
class WebpEncoder final : public FrameEncoder {
 public:
  Status open(const EncodeSettings& settings, ReplacingFile& output) {
    output_ = &output;
    path_ = settings.shown_as;
    write_failure_ = settings.write_failure;
#ifdef __GLIBC__
    // libwebp's encoder allocates its tables anew for every frame: kept by
    // the allocator rather than handed back to the system and faulted in
    // again, they cost an eighth of the time (the kernel's clearing of
    // pages). Not for scaled-up pictures, whose tables each thread's pool
    // would keep beside the next frame's: there the peak counts.
    if (settings.scale <= 2) {
      mallopt(M_MMAP_THRESHOLD, 32 << 20);
      mallopt(M_TRIM_THRESHOLD, 512 << 20);
    }
#endif
    animation_ =
        std::make_unique<share::WebpAnimation>(settings.width, settings.height, settings.scale);
    if (!animation_->error().empty()) return failed();
    return {};
  }

  Status add(const anim::FrameImage& frame, const share::ShownFrame& shown) override {
    end_ = shown.start + shown.duration;
    if (!animation_->add(frame, shown.start)) return failed();
    return {};
  }

  Status finish() override {
    const auto bytes = animation_->finish(end_);
    if (!bytes) return failed();
    if (OutputStatus appended = output_->append(*bytes); !appended) {
      return Error{write_failure_ + ": " + appended.error().reason(), Cause::cannot_write};
    }
    return {};
  }

 private:
  Error failed() const {
    return Error{"cannot write '" + path_ + "': " + animation_->error()};
  }

  ReplacingFile* output_ = nullptr;
  std::string path_;  // the output as messages name it
  std::string write_failure_;
  std::unique_ptr<share::WebpAnimation> animation_;
  std::int64_t end_ = 0;
};

// Draws each picture again at the shape it is shown in, for the encoder
// of the pictures at that size. GIF takes its colours from 15-bit ones, as
// its palettes are chosen: the drawn pictures are reduced to 15 bits first.
class StretchingEncoder final : public FrameEncoder {
 public:
  StretchingEncoder(std::unique_ptr<FrameEncoder> inner, const EncodeSettings& settings)
      : inner_(std::move(inner)),
        stretch_(settings.width, settings.height, settings.stretch->width,
                 settings.stretch->height),
        words_(settings.format == share::ExportFormat::gif) {}

  bool wants_survey() const override { return inner_->wants_survey(); }
  void survey(const anim::FrameImage& picture) override { inner_->survey(drawn(picture)); }
  Status add(const anim::FrameImage& picture, const share::ShownFrame& shown) override {
    return inner_->add(drawn(picture), shown);
  }
  Status finish() override { return inner_->finish(); }

 private:
  const anim::FrameImage& drawn(const anim::FrameImage& picture) {
    stretch_.draw(picture, rgb_);
    if (!words_) return rgb_;
    if (hicolor_.width() != rgb_.width() || hicolor_.height() != rgb_.height()) {
      hicolor_ = anim::FrameImage(anim::ImageKind::hicolor, rgb_.width(), rgb_.height());
    }
    const std::span<const std::uint8_t> rgb = rgb_.rgb();
    const std::span<HiColor> words = hicolor_.words();
    for (std::size_t i = 0; i < words.size(); ++i) {
      words[i] = hicolor_from_bgr(rgb[3 * i + 2], rgb[3 * i + 1], rgb[3 * i]);
    }
    return hicolor_;
  }

  std::unique_ptr<FrameEncoder> inner_;
  share::FrameStretch stretch_;
  bool words_;  // the inner encoder takes 15-bit pictures
  anim::FrameImage rgb_;
  anim::FrameImage hicolor_;
};

template <typename Encoder, typename Output>
Result<std::unique_ptr<FrameEncoder>> opened(const EncodeSettings& settings, Output& output) {
  auto encoder = std::make_unique<Encoder>();
  if (Status ready = encoder->open(settings, output); !ready) return ready.error();
  return std::unique_ptr<FrameEncoder>(std::move(encoder));
}

}  // namespace

Result<std::unique_ptr<FrameEncoder>> make_encoder(const EncodeSettings& settings,
                                                   ReplacingFile& output) {
  if (settings.stretch) {
    EncodeSettings drawn = settings;
    drawn.width = settings.stretch->width;
    drawn.height = settings.stretch->height;
    drawn.scale = 1;
    drawn.stretch.reset();
    auto inner = make_encoder(drawn, output);
    if (!inner) return inner.error();
    return std::unique_ptr<FrameEncoder>(
        std::make_unique<StretchingEncoder>(std::move(*inner), settings));
  }
  av_log_set_level(AV_LOG_ERROR);
  av_log_set_callback(library_log);
  // FFmpeg opens the file itself, by a name that leads to this same file.
  const std::filesystem::path path = output.path_to_open();
  switch (settings.format) {
    case share::ExportFormat::gif:
      return opened<GifEncoder>(settings, output);
    case share::ExportFormat::webp:
      return opened<WebpEncoder>(settings, output);
    case share::ExportFormat::apng:
    case share::ExportFormat::mp4:
    case share::ExportFormat::webm:
      return opened<VideoEncoder>(settings, path);
  }
  return Error{"unknown format"};
}

}  // namespace zoetra::view
