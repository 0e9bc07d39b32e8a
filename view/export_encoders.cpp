#include "view/export_encoders.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}
#include <libimagequant.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <vector>

#include "share/webp_animation.h"
#include "view/file_io.h"
#include "view/png_writer.h"

namespace zoetra::view {

namespace {

std::string av_error_text(int code) {
  std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
  av_strerror(code, text.data(), text.size());
  return text.data();
}

constexpr std::uint8_t red8(HiColor p) {
  return expand5(red_of(p));
}
constexpr std::uint8_t green8(HiColor p) {
  return expand5(green_of(p));
}
constexpr std::uint8_t blue8(HiColor p) {
  return expand5(blue_of(p));
}

// 8-bit RGB of every 15-bit colour, bit 15 ignored.
const std::array<std::array<std::uint8_t, 3>, 1 << 15>& rgb_of_colours() {
  static const auto table = [] {
    std::array<std::array<std::uint8_t, 3>, 1 << 15> rgb{};
    for (std::size_t c = 0; c < rgb.size(); ++c) {
      const auto p = static_cast<HiColor>(c);
      rgb[c] = {red8(p), green8(p), blue8(p)};
    }
    return rgb;
  }();
  return table;
}

// The canvas as 8-bit RGB rows, each pixel repeated `scale` times both ways.
void widen(const FrameCanvas& canvas, int scale, std::uint8_t* rgb, std::ptrdiff_t stride) {
  const auto& table = rgb_of_colours();
  const std::size_t row_bytes = std::size_t{kCanvasWidth} * 3 * static_cast<std::size_t>(scale);
  for (int y = 0; y < kCanvasHeight; ++y) {
    std::uint8_t* row = rgb + static_cast<std::ptrdiff_t>(y) * scale * stride;
    std::uint8_t* out = row;
    for (const HiColor p : canvas.row(y)) {
      const auto& colour = table[p & 0x7FFF];
      for (int k = 0; k < scale; ++k, out += 3) std::memcpy(out, colour.data(), 3);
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
    anim::Rational time_base;
    anim::Rational period;
    std::vector<std::pair<const char*, std::string>> codec_options;
    std::vector<std::pair<const char*, std::string>> muxer_options;
  };

  Status open(const Setup& setup, const std::filesystem::path& path) {
    path_ = path;
    const std::string url = "file:" + path.string();
    AVFormatContext* format = nullptr;
    int code = avformat_alloc_output_context2(&format, nullptr, setup.muxer, url.c_str());
    if (code < 0) return failed("no " + std::string(setup.muxer) + " muxer", code);
    format_.reset(format);
    const AVCodec* codec = avcodec_find_encoder_by_name(setup.codec);
    if (codec == nullptr) {
      return Error{"cannot write '" + path_.string() + "': this FFmpeg has no " + setup.codec +
                   " encoder"};
    }
    codec_.reset(avcodec_alloc_context3(codec));
    if (!codec_) return failed("out of memory", AVERROR(ENOMEM));
    AVCodecContext& c = *codec_;
    c.width = setup.width;
    c.height = setup.height;
    c.pix_fmt = setup.pixels;
    c.time_base =
        AVRational{static_cast<int>(setup.time_base.num), static_cast<int>(setup.time_base.den)};
    c.framerate =
        AVRational{static_cast<int>(setup.period.den), static_cast<int>(setup.period.num)};
    c.sample_aspect_ratio = AVRational{1, 1};
    c.thread_count = 0;  // as many as the encoder can use
    if (setup.pixels == AV_PIX_FMT_YUV420P) {
      c.color_range = AVCOL_RANGE_MPEG;
      c.colorspace = AVCOL_SPC_SMPTE170M;
    }
    if ((format->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
      c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    AVDictionary* codec_options = nullptr;
    for (const auto& [key, value] : setup.codec_options) {
      av_dict_set(&codec_options, key, value.c_str(), 0);
    }
    code = avcodec_open2(&c, codec, &codec_options);
    av_dict_free(&codec_options);
    if (code < 0) return failed("cannot start the " + std::string(setup.codec) + " encoder", code);

    stream_ = avformat_new_stream(format, nullptr);
    if (stream_ == nullptr) return failed("out of memory", AVERROR(ENOMEM));
    code = avcodec_parameters_from_context(stream_->codecpar, &c);
    if (code < 0) return failed("cannot set up the stream", code);
    stream_->time_base = c.time_base;
    stream_->avg_frame_rate = c.framerate;
    code = avio_open(&format->pb, url.c_str(), AVIO_FLAG_WRITE);
    if (code < 0) return failed("cannot open", code);
    AVDictionary* muxer_options = nullptr;
    for (const auto& [key, value] : setup.muxer_options) {
      av_dict_set(&muxer_options, key, value.c_str(), 0);
    }
    code = avformat_write_header(format, &muxer_options);
    av_dict_free(&muxer_options);
    if (code < 0) return failed("cannot write the header", code);

    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!frame_ || !packet_) return failed("out of memory", AVERROR(ENOMEM));
    frame_->format = setup.pixels;
    frame_->width = setup.width;
    frame_->height = setup.height;
    code = av_frame_get_buffer(frame_.get(), 0);
    if (code < 0) return failed("out of memory", code);
    return {};
  }

  // Changes an option of the running encoder, for the frames sent after.
  bool set_option(const char* key, const char* value) {
    return av_opt_set(codec_->priv_data, key, value, 0) >= 0;
  }

  // The frame to fill before send(); the encoder may still hold the last one.
  AVFrame* frame() {
    if (av_frame_make_writable(frame_.get()) < 0) return nullptr;
    return frame_.get();
  }

  Status send(std::int64_t pts, std::int64_t duration) {
    frame_->pts = pts;
    durations_[pts] = duration;
    const int code = avcodec_send_frame(codec_.get(), frame_.get());
    if (code < 0) return failed("cannot encode a frame", code);
    return drain();
  }

  Status finish() {
    int code = avcodec_send_frame(codec_.get(), nullptr);
    if (code < 0) return failed("cannot finish encoding", code);
    if (Status done = drain(); !done) return done;
    code = av_write_trailer(format_.get());
    if (code < 0) return failed("cannot finish the file", code);
    code = avio_closep(&format_->pb);
    if (code < 0) return failed("cannot finish the file", code);
    return {};
  }

 private:
  Error failed(const std::string& what, int code) const {
    return Error{"cannot write '" + path_.string() + "': " + what + ": " + av_error_text(code)};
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
      if (written < 0) return failed("cannot write a frame", written);
    }
  }

  std::filesystem::path path_;
  std::unique_ptr<AVFormatContext, FormatCloser> format_;
  std::unique_ptr<AVCodecContext, CodecCloser> codec_;
  std::unique_ptr<AVFrame, FrameCloser> frame_;
  std::unique_ptr<AVPacket, PacketCloser> packet_;
  AVStream* stream_ = nullptr;
  std::map<std::int64_t, std::int64_t> durations_;  // by pts, until its packet comes
};

int out_width(int scale) {
  return kCanvasWidth * scale;
}
int out_height(int scale) {
  return kCanvasHeight * scale;
}

// APNG as it is, MP4 and WebM through YUV 4:2:0.
class VideoEncoder final : public FrameEncoder {
 public:
  Status open(const EncodeSettings& settings, const std::filesystem::path& path) {
    scale_ = settings.scale;
    AvWriter::Setup setup{};
    setup.width = out_width(scale_);
    setup.height = out_height(scale_);
    setup.time_base = settings.time_base;
    setup.period = settings.period;
    const std::string quality = std::to_string(settings.quality);
    switch (settings.format) {
      case anim::ExportFormat::apng:
        setup.muxer = "apng";
        setup.codec = "apng";
        setup.pixels = AV_PIX_FMT_RGB24;
        setup.muxer_options = {{"plays", "0"}};
        break;
      case anim::ExportFormat::mp4:
        setup.muxer = "mp4";
        setup.codec = "libx264";
        setup.pixels = AV_PIX_FMT_YUV420P;
        setup.codec_options = {{"crf", quality}};
        setup.muxer_options = {{"movflags", "+faststart"}};
        break;
      case anim::ExportFormat::webm:
        setup.muxer = "webm";
        setup.codec = "libvpx-vp9";
        setup.pixels = AV_PIX_FMT_YUV420P;
        setup.codec_options = {
            {"crf", quality}, {"b", "0"}, {"deadline", "good"}, {"cpu-used", "4"}, {"row-mt", "1"}};
        break;
      default:
        return Error{"cannot write '" + path.string() + "': not a video format"};
    }
    pixels_ = setup.pixels;
    if (pixels_ != AV_PIX_FMT_RGB24) {
      rgb_.resize(static_cast<std::size_t>(setup.width) * 3 *
                  static_cast<std::size_t>(setup.height));
      to_yuv_.reset(sws_getContext(setup.width, setup.height, AV_PIX_FMT_RGB24, setup.width,
                                   setup.height, pixels_, SWS_BICUBIC, nullptr, nullptr, nullptr));
      if (!to_yuv_) return Error{"cannot write '" + path.string() + "': no colour conversion"};
    }
    return writer_.open(setup, path);
  }

  Status add(const FrameCanvas& canvas, const anim::ShownFrame& shown) override {
    AVFrame* frame = writer_.frame();
    if (frame == nullptr) return Error{"out of memory"};
    if (pixels_ == AV_PIX_FMT_RGB24) {
      widen(canvas, scale_, frame->data[0], frame->linesize[0]);
    } else {
      const int stride = out_width(scale_) * 3;
      widen(canvas, scale_, rgb_.data(), stride);
      const std::uint8_t* planes[] = {rgb_.data()};
      const int strides[] = {stride};
      sws_scale(to_yuv_.get(), planes, strides, 0, out_height(scale_), frame->data,
                frame->linesize);
    }
    return writer_.send(shown.start, shown.duration);
  }

  Status finish() override { return writer_.finish(); }

 private:
  AvWriter writer_;
  int scale_ = 1;
  AVPixelFormat pixels_ = AV_PIX_FMT_RGB24;
  std::vector<std::uint8_t> rgb_;
  std::unique_ptr<SwsContext, ScaleCloser> to_yuv_;
};

struct LiqCloser {
  void operator()(liq_attr* attr) const { liq_attr_destroy(attr); }
  void operator()(liq_histogram* histogram) const { liq_histogram_destroy(histogram); }
  void operator()(liq_result* result) const { liq_result_destroy(result); }
  void operator()(liq_image* image) const { liq_image_destroy(image); }
};

constexpr std::size_t kColours = 1 << 15;
constexpr HiColor kColourBits = 0x7FFF;  // bit 15 shows nowhere
constexpr std::uint32_t kUnused = 0xFF000000;

// GIF: one palette for the whole animation, so that a later frame can store
// just the rectangle that changed, with the pixels that kept their colour
// transparent (FFmpeg's GIF encoder finds both). When the animation has at
// most 256 colours the palette holds them exactly; otherwise libimagequant
// chooses 255 from the colours of all frames and each frame is remapped with
// error diffusion, only where its picture changed, so that unchanged pixels
// keep their index.
class GifEncoder final : public FrameEncoder {
 public:
  Status open(const EncodeSettings& settings, const std::filesystem::path& path) {
    scale_ = settings.scale;
    path_ = path;
    counts_.assign(kColours, 0);
    AvWriter::Setup setup{};
    setup.muxer = "gif";
    setup.codec = "gif";
    setup.pixels = AV_PIX_FMT_PAL8;
    setup.width = out_width(scale_);
    setup.height = out_height(scale_);
    setup.time_base = settings.time_base;
    setup.period = settings.period;
    // Without it the last frame would be shown as long as the one before.
    setup.muxer_options = {{"loop", "0"}, {"final_delay", std::to_string(settings.last_duration)}};
    return writer_.open(setup, path);
  }

  bool wants_survey() const override { return true; }
  // Counts the colours of all frames, to see whether one exact palette
  // holds them, and apart those of the frames that will share the chosen
  // palette: the ones that have too many colours for a palette of their own.
  void survey(const FrameCanvas& canvas) override {
    if (!own_palette(canvas)) {
      if (shared_counts_.empty()) shared_counts_.assign(kColours, 0);
      for (const HiColor p : canvas.pixels) ++shared_counts_[p & kColourBits];
    }
    for (const HiColor p : canvas.pixels) ++counts_[p & kColourBits];
  }

  Status add(const FrameCanvas& canvas, const anim::ShownFrame& shown) override {
    if (!palette_ready_) {
      if (Status done = choose_palette(); !done) return done;
      palette_ready_ = true;
    }
    // A frame of at most 256 colours in an animation of more gets a palette
    // of its own and stays exact; it is stored whole, as is the frame after
    // it, whose indices mean other colours than the ones before.
    const bool local = !exact_ && own_palette(canvas);
    const bool after_local = previous_local_;
    if (exact_) {
      for (std::size_t i = 0; i < kStreamLength; ++i) {
        indices_[i] = lut_[canvas.pixels[i] & kColourBits];
      }
    } else if (local) {
      for (std::size_t i = 0; i < kStreamLength; ++i) {
        indices_[i] = local_lut_[canvas.pixels[i] & kColourBits];
      }
    } else {
      if (after_local) have_previous_ = false;
      if (Status done = remap(canvas); !done) return done;
    }
    previous_ = canvas;
    have_previous_ = true;
    previous_local_ = local;
    const bool whole = local || after_local;
    if (whole != stored_whole_) {
      if (!writer_.set_option("gifflags", whole ? "0" : "offsetting+transdiff")) {
        return Error{"cannot write '" + path_.string() + "': the GIF encoder lacks gifflags"};
      }
      stored_whole_ = whole;
    }

    AVFrame* frame = writer_.frame();
    if (frame == nullptr) return Error{"out of memory"};
    for (int y = 0; y < out_height(scale_); ++y) {
      const std::uint8_t* source =
          indices_.data() + static_cast<std::size_t>(y / scale_) * kCanvasWidth;
      std::uint8_t* row = frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0];
      for (int x = 0; x < out_width(scale_); ++x) row[x] = source[x / scale_];
    }
    std::memcpy(frame->data[1], local ? local_palette_.data() : palette_.data(), sizeof palette_);
    return writer_.send(shown.start, shown.duration);
  }

  Status finish() override { return writer_.finish(); }

 private:
  Status choose_palette() {
    std::size_t distinct = 0;
    for (std::size_t c = 0; c < kColours; ++c) distinct += counts_[c] != 0 ? 1 : 0;
    // Entries past the colours are opaque and unused: a transparent entry
    // would be taken for the transparent index of frames with a palette of
    // their own. The encoder picks an unused index for transparency itself.
    palette_.fill(kUnused);
    if (distinct <= palette_.size()) {
      exact_ = true;
      lut_.assign(kColours, 0);
      std::size_t next = 0;
      for (std::size_t c = 0; c < kColours; ++c) {
        if (counts_[c] == 0) continue;
        const auto p = static_cast<HiColor>(c);
        palette_[next] =
            0xFF000000u | std::uint32_t{red8(p)} << 16 | std::uint32_t{green8(p)} << 8 | blue8(p);
        lut_[c] = static_cast<std::uint8_t>(next++);
      }
      return {};
    }
    if (shared_counts_.empty()) return {};  // every frame has a palette of its own
    attr_.reset(liq_attr_create());
    if (!attr_) return Error{"out of memory"};
    liq_set_max_colors(attr_.get(), 255);  // one left for transparency
    liq_set_speed(attr_.get(), 1);
    std::unique_ptr<liq_histogram, LiqCloser> histogram(liq_histogram_create(attr_.get()));
    std::vector<liq_histogram_entry> entries;
    entries.reserve(distinct);
    for (std::size_t c = 0; c < kColours; ++c) {
      if (shared_counts_[c] == 0) continue;
      const auto p = static_cast<HiColor>(c);
      entries.push_back({liq_color{red8(p), green8(p), blue8(p), 255}, shared_counts_[c]});
    }
    liq_histogram_add_colors(histogram.get(), attr_.get(), entries.data(),
                             static_cast<int>(entries.size()), 0);
    liq_result* result = nullptr;
    if (liq_histogram_quantize(histogram.get(), attr_.get(), &result) != LIQ_OK) {
      return Error{"cannot write '" + path_.string() + "': no GIF palette found"};
    }
    result_.reset(result);
    // Half-strength diffusion still breaks up banding in gradients, and
    // stays closer to each pixel (and compresses better) than full strength.
    liq_set_dithering_level(result, 0.5f);
    const liq_palette* chosen = liq_get_palette(result);
    for (unsigned i = 0; i < chosen->count; ++i) {
      const liq_color& c = chosen->entries[i];
      palette_[i] = 0xFF000000u | std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b;
    }
    return {};
  }

  // The frame's own colours as a palette, when there are at most 256.
  bool own_palette(const FrameCanvas& canvas) {
    if (seen_.empty()) {
      seen_.assign(kColours, 0);
      local_lut_.assign(kColours, 0);
    }
    ++stamp_;
    std::size_t count = 0;
    local_palette_.fill(kUnused);
    for (const HiColor pixel : canvas.pixels) {
      const std::size_t c = pixel & kColourBits;
      if (seen_[c] == stamp_) continue;
      if (count == local_palette_.size()) return false;
      seen_[c] = stamp_;
      const auto p = static_cast<HiColor>(c);
      local_palette_[count] =
          0xFF000000u | std::uint32_t{red8(p)} << 16 | std::uint32_t{green8(p)} << 8 | blue8(p);
      local_lut_[c] = static_cast<std::uint8_t>(count++);
    }
    return true;
  }

  Status remap(const FrameCanvas& canvas) {
    int left = 0, top = 0, right = kCanvasWidth, bottom = kCanvasHeight;  // right, bottom past
    if (have_previous_) {
      left = kCanvasWidth;
      right = 0;
      top = kCanvasHeight;
      bottom = 0;
      for (int y = 0; y < kCanvasHeight; ++y) {
        const auto now = canvas.row(y);
        const auto before = previous_.row(y);
        for (int x = 0; x < kCanvasWidth; ++x) {
          if (((now[x] ^ before[x]) & kColourBits) == 0) continue;
          left = std::min(left, x);
          right = std::max(right, x + 1);
          top = std::min(top, y);
          bottom = std::max(bottom, y + 1);
        }
      }
      if (right <= left) return {};  // the same picture: the same indices
    }
    const int width = right - left;
    const int height = bottom - top;
    rgba_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const HiColor p = canvas.at(left + x, top + y);
        rgba_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
              static_cast<std::size_t>(x)] = liq_color{red8(p), green8(p), blue8(p), 255};
      }
    }
    std::unique_ptr<liq_image, LiqCloser> image(
        liq_image_create_rgba(attr_.get(), rgba_.data(), width, height, 0));
    remapped_.resize(rgba_.size());
    if (!image || liq_write_remapped_image(result_.get(), image.get(), remapped_.data(),
                                           remapped_.size()) != LIQ_OK) {
      return Error{"cannot write '" + path_.string() +
                   "': cannot remap a frame to the GIF palette"};
    }
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const int cx = left + x;
        const int cy = top + y;
        if (have_previous_ && ((canvas.at(cx, cy) ^ previous_.at(cx, cy)) & kColourBits) == 0) {
          continue;  // shown as before
        }
        indices_[static_cast<std::size_t>(cy) * kCanvasWidth + static_cast<std::size_t>(cx)] =
            remapped_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
      }
    }
    return {};
  }

  AvWriter writer_;
  std::filesystem::path path_;
  int scale_ = 1;
  std::vector<std::uint32_t> counts_;
  std::vector<std::uint32_t> shared_counts_;
  bool palette_ready_ = false;
  bool exact_ = false;
  std::vector<std::uint8_t> lut_;
  std::array<std::uint32_t, 256> palette_{};
  std::unique_ptr<liq_attr, LiqCloser> attr_;
  std::unique_ptr<liq_result, LiqCloser> result_;
  std::array<std::uint8_t, kStreamLength> indices_{};
  FrameCanvas previous_;
  bool have_previous_ = false;
  bool previous_local_ = false;
  bool stored_whole_ = false;
  std::vector<std::uint32_t> seen_;  // stamp_ where a colour was seen in this frame
  std::uint32_t stamp_ = 0;
  std::vector<std::uint8_t> local_lut_;
  std::array<std::uint32_t, 256> local_palette_{};
  std::vector<liq_color> rgba_;
  std::vector<std::uint8_t> remapped_;
};

// Lossless animated WebP, through the writer the web page uses too.
class WebpEncoder final : public FrameEncoder {
 public:
  Status open(const EncodeSettings& settings, const std::filesystem::path& path) {
    path_ = path;
    scale_ = settings.scale;
    animation_ = std::make_unique<share::WebpAnimation>(out_width(scale_), out_height(scale_));
    if (!animation_->error().empty()) return failed();
    rgb_.resize(static_cast<std::size_t>(out_width(scale_)) * 3 *
                static_cast<std::size_t>(out_height(scale_)));
    return {};
  }

  Status add(const FrameCanvas& canvas, const anim::ShownFrame& shown) override {
    const int stride = out_width(scale_) * 3;
    widen(canvas, scale_, rgb_.data(), stride);
    end_ = shown.start + shown.duration;
    if (!animation_->add(rgb_, stride, shown.start)) return failed();
    return {};
  }

  Status finish() override {
    const auto bytes = animation_->finish(end_);
    if (!bytes) return failed();
    return write_whole_file(path_, *bytes);
  }

 private:
  Error failed() const {
    return Error{"cannot write '" + path_.string() + "': " + animation_->error()};
  }

  std::filesystem::path path_;
  int scale_ = 1;
  std::unique_ptr<share::WebpAnimation> animation_;
  std::vector<std::uint8_t> rgb_;
  std::int64_t end_ = 0;
};

template <typename Encoder>
Result<std::unique_ptr<FrameEncoder>> opened(const EncodeSettings& settings,
                                             const std::filesystem::path& path) {
  auto encoder = std::make_unique<Encoder>();
  if (Status ready = encoder->open(settings, path); !ready) return ready.error();
  return std::unique_ptr<FrameEncoder>(std::move(encoder));
}

}  // namespace

Result<std::unique_ptr<FrameEncoder>> make_encoder(const EncodeSettings& settings,
                                                   const std::filesystem::path& path) {
  av_log_set_level(AV_LOG_QUIET);  // failures come back as values
  switch (settings.format) {
    case anim::ExportFormat::gif:
      return opened<GifEncoder>(settings, path);
    case anim::ExportFormat::webp:
      return opened<WebpEncoder>(settings, path);
    case anim::ExportFormat::apng:
    case anim::ExportFormat::mp4:
    case anim::ExportFormat::webm:
      return opened<VideoEncoder>(settings, path);
  }
  return Error{"unknown format"};
}

}  // namespace zoetra::view
