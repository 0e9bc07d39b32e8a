#include "view/video_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "share/export_words.h"
#include "view/av_handles.h"
#include "view/library_stderr.h"
#include "view/threads.h"
#include "view/video_muxer.h"

namespace zoetra::view {

namespace {

// Pictures past which an encoder's own buffers are kept to a few frames.
constexpr int kLargePixels = 2'000'000;  // --scale 3 and more of 640 x 480
// What one more encoder thread takes beside its share of the work: its
// stack, at the usual limit, and room for what it allocates.
constexpr std::size_t kThreadBytes = std::size_t{16} << 20;

// What an encoder is asked to make.
struct VideoSetup {
  share::ExportFormat format = share::ExportFormat::mp4;
  int width = 0;  // of the output, padded for 4:2:0
  int height = 0;
  AVPixelFormat pixels = AV_PIX_FMT_YUV420P;
  share::Rational time_base;
  share::Rational period;
  share::Rational sample_aspect{1, 1};  // a pixel's width to its height
  int quality = 0;
  int threads = 1;
  bool large() const { return width * height > kLargePixels; }
};

AVRational rational(share::Rational value) {
  return AVRational{static_cast<int>(value.num), static_cast<int>(value.den)};
}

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

// One encoder, its packets into the muxer.
class VideoCodec {
 public:
  virtual ~VideoCodec() = default;
  // The picture in `frame`, shown from `pts` for `duration` ticks.
  virtual Status send(const AVFrame& frame, std::int64_t pts, std::int64_t duration) = 0;
  // The frame sent last, shown again from `pts` for `duration` ticks.
  virtual Status repeat(const AVFrame& frame, std::int64_t pts, std::int64_t duration) {
    return send(frame, pts, duration);
  }
  // The packets held back, then the file's end.
  virtual Status finish() = 0;
};

// APNG and libx264 through FFmpeg's encoders.
class FfmpegCodec final : public VideoCodec {
 public:
  Status open(const VideoSetup& setup, VideoMuxer& muxer) {
    muxer_ = &muxer;
    x264_ = setup.format == share::ExportFormat::mp4;
    const char* name = x264_ ? "libx264" : "apng";
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (codec == nullptr) {
      return Error{"cannot write '" + muxer.names().shown_as + "': this FFmpeg has no " + name +
                   " encoder"};
    }
    int code = call([&] { return open_codec(*codec, setup, setup.threads); });
    // libx264 says only that it failed when a thread of its own could not
    // start: once more on the calling thread alone.
    if (code < 0 && code != AVERROR(ENOMEM) && setup.threads != 1) {
      code = call([&] { return open_codec(*codec, setup, 1); });
    }
    if (code < 0) return failed("cannot start the " + std::string(name) + " encoder", code);
    packet_.reset(av_packet_alloc());
    if (!packet_) return out_of_memory(muxer.names());
    AVCodecParameters* parameters = avcodec_parameters_alloc();
    if (parameters == nullptr) return out_of_memory(muxer.names());
    code = avcodec_parameters_from_context(parameters, codec_.get());
    Status started;
    if (code < 0) {
      started = failed("cannot set up the stream", code);
    } else {
      VideoMuxer::Options options;
      if (x264_) options.emplace_back("movflags", "+faststart");
      if (!x264_) options.emplace_back("plays", "0");
      started = muxer.start(*parameters, codec_->time_base, codec_->framerate, options);
    }
    avcodec_parameters_free(&parameters);
    return started;
  }

  // APNG's frames have delays of their own: the frame the encoder still
  // holds (it writes each once the next one comes) is lengthened instead,
  // up to the 16-bit delay its packet can have.
  Status repeat(const AVFrame& frame, std::int64_t pts, std::int64_t duration) override {
    if (!x264_ && last_pts_) {
      if (const auto held = durations_.find(*last_pts_);
          held != durations_.end() && held->second + duration <= 0xFFFF) {
        held->second += duration;
        last_duration_ += duration;
        return {};
      }
    }
    return send(frame, pts, duration);
  }

  Status send(const AVFrame& frame, std::int64_t pts, std::int64_t duration) override {
    durations_[pts] = duration;
    last_pts_ = pts;
    last_duration_ = duration;
    // The encoder takes its own reference to the frame's buffers.
    AVFrame* given = av_frame_clone(&frame);
    if (given == nullptr) return out_of_memory(muxer_->names());
    given->pts = pts;
    const int code = call([&] { return avcodec_send_frame(codec_.get(), given); });
    av_frame_free(&given);
    if (code < 0) return failed("cannot encode a frame", code);
    return drain();
  }

  Status finish() override {
    const int code = call([&] { return avcodec_send_frame(codec_.get(), nullptr); });
    if (code < 0) return failed("cannot finish encoding", code);
    if (Status drained = drain(); !drained) return drained;
    // APNG's muxer takes each frame's delay from the next one's start, and
    // the last one's from this.
    if (!x264_) {
      const AVRational base = codec_->time_base;
      AVRational delay{0, 1};
      av_reduce(&delay.num, &delay.den, last_duration_ * base.num, base.den, 0xFFFF);
      muxer_->set_option("final_delay", delay);
    }
    return muxer_->finish();
  }

 private:
  static constexpr int kNoContext = AVERROR(ENOMEM);

  // A step into the encoder. libx264's allocator tells of a failure only on
  // descriptor 2, held meanwhile (view/library_stderr.h), so that its
  // failing code can be read as running out of memory.
  template <typename Step>
  int call(const Step& step) {
    if (!x264_) return step();
    LibraryStderr held;
    const int code = step();
    if (code < 0 && held.allocation_failed()) return AVERROR(ENOMEM);
    return code;
  }

  // A fresh encoder context opened with `threads`.
  int open_codec(const AVCodec& codec, const VideoSetup& setup, int threads) {
    codec_.reset(avcodec_alloc_context3(&codec));
    if (!codec_) return kNoContext;
    AVCodecContext& c = *codec_;
    c.width = setup.width;
    c.height = setup.height;
    c.pix_fmt = setup.pixels;
    c.time_base = rational(setup.time_base);
    c.framerate =
        AVRational{static_cast<int>(setup.period.den), static_cast<int>(setup.period.num)};
    c.sample_aspect_ratio = rational(setup.sample_aspect);
    c.thread_count = threads;
    c.flags |= AV_CODEC_FLAG_BITEXACT;
    if (setup.pixels == AV_PIX_FMT_YUV420P) {
      c.color_range = AVCOL_RANGE_MPEG;
      c.colorspace = AVCOL_SPC_SMPTE170M;
    }
    if (muxer_->wants_global_header()) c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    if (x264_) x264_options(setup, options);
    const int code = avcodec_open2(&c, &codec, &options);
    av_dict_free(&options);
    return code;
  }

  static void x264_options(const VideoSetup& setup, AVDictionary*& options) {
    if (!setup.large()) {
      av_dict_set(&options, "crf", std::to_string(setup.quality).c_str(), 0);
      return;
    }
    // A large picture is held in a few frames only: the encoder keeps each
    // of its frames several times over (half-pixel planes, the look-ahead,
    // frame threads), over 2 GB at --scale 8. Whole-pixel motion loses
    // little on pictures of repeated pixels. A constant quantiser, as the
    // rate factor keeps quarter-size planes of every frame for its
    // estimates (80 MB at --scale 8); three below the rate factor gives
    // about the same PSNR on the pictures measured, with files mostly
    // smaller.
    av_dict_set(&options, "qp", std::to_string(std::max(0, setup.quality - 3)).c_str(), 0);
    av_dict_set(&options, "x264-params",
                "ref=1:bframes=0:rc-lookahead=0:subme=0:scenecut=0:weightp=0:sliced-threads=1", 0);
  }

  Error failed(const std::string& what, int code) const {
    if (code == AVERROR(ENOMEM)) return out_of_memory(muxer_->names());
    return Error{"cannot write '" + muxer_->names().shown_as + "': " + what + ": " +
                 av_error_text(code)};
  }

  Status drain() {
    for (;;) {
      const int code = call([&] { return avcodec_receive_packet(codec_.get(), packet_.get()); });
      if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return {};
      if (code < 0) return failed("cannot encode a frame", code);
      if (const auto it = durations_.find(packet_->pts); it != durations_.end()) {
        packet_->duration = it->second;
        durations_.erase(it);
      }
      const Status written = muxer_->write(*packet_, codec_->time_base);
      av_packet_unref(packet_.get());
      if (!written) return written;
    }
  }

  VideoMuxer* muxer_ = nullptr;
  bool x264_ = false;
  std::unique_ptr<AVCodecContext, CodecCloser> codec_;
  std::unique_ptr<AVPacket, PacketCloser> packet_;
  std::map<std::int64_t, std::int64_t> durations_;  // by pts, until its packet comes
  std::optional<std::int64_t> last_pts_;            // of the frame sent last
  std::int64_t last_duration_ = 0;                  // and how long it shows
};

// VP9 through libvpx itself.
class VpxCodec final : public VideoCodec {
 public:
  ~VpxCodec() override {
    if (open_) vpx_codec_destroy(&codec_);
  }

  Status open(const VideoSetup& setup, VideoMuxer& muxer) {
    muxer_ = &muxer;
    time_base_ = rational(setup.time_base);
    vpx_codec_enc_cfg_t config{};
    vpx_codec_err_t code = vpx_codec_enc_config_default(vpx_codec_vp9_cx(), &config, 0);
    if (code != VPX_CODEC_OK) return failed("cannot set up the VP9 encoder", code);
    config.g_w = static_cast<unsigned>(setup.width);
    config.g_h = static_cast<unsigned>(setup.height);
    config.g_timebase = {time_base_.num, time_base_.den};
    config.g_threads = static_cast<unsigned>(setup.threads);
    config.g_pass = VPX_RC_ONE_PASS;
    config.rc_end_usage = VPX_Q;  // constant quality, at `quality`
    config.rc_target_bitrate = 0;
    config.kf_max_dist = 12;
    // Without the look-ahead's 25 frames in waiting for a large picture:
    // what stays is the encoder's own, sized by the picture whatever its
    // settings.
    if (setup.large()) config.g_lag_in_frames = 0;
    code = vpx_codec_enc_init(&codec_, vpx_codec_vp9_cx(), &config, 0);
    if (code != VPX_CODEC_OK) return failed("cannot start the VP9 encoder", code);
    open_ = true;
    const std::pair<int, int> controls[] = {
        {VP8E_SET_CQ_LEVEL, setup.quality},
        {VP8E_SET_CPUUSED, kSpeed},
        {VP9E_SET_ROW_MT, 1},
        {VP9E_SET_COLOR_SPACE, VPX_CS_SMPTE_170},
        {VP9E_SET_COLOR_RANGE, VPX_CR_STUDIO_RANGE},
    };
    for (const auto& [control, value] : controls) {
      code = vpx_codec_control_(&codec_, control, value);
      if (code != VPX_CODEC_OK) return failed("cannot set up the VP9 encoder", code);
    }
    packet_.reset(av_packet_alloc());
    AVCodecParameters* parameters = avcodec_parameters_alloc();
    if (!packet_ || parameters == nullptr) {
      avcodec_parameters_free(&parameters);
      return out_of_memory(muxer.names());
    }
    parameters->codec_type = AVMEDIA_TYPE_VIDEO;
    parameters->codec_id = AV_CODEC_ID_VP9;
    parameters->format = AV_PIX_FMT_YUV420P;
    parameters->profile = 0;
    parameters->width = setup.width;
    parameters->height = setup.height;
    parameters->sample_aspect_ratio = rational(setup.sample_aspect);
    parameters->color_range = AVCOL_RANGE_MPEG;
    parameters->color_space = AVCOL_SPC_SMPTE170M;
    const Status started = muxer.start(
        *parameters, time_base_,
        AVRational{static_cast<int>(setup.period.den), static_cast<int>(setup.period.num)}, {});
    avcodec_parameters_free(&parameters);
    return started;
  }

  // A picture shown again is encoded at libvpx's fastest: there is nothing
  // new in it for the slower search to find.
  Status repeat(const AVFrame& frame, std::int64_t pts, std::int64_t duration) override {
    if (Status fast = set_speed(kRepeatSpeed); !fast) return fast;
    return encode(frame, pts, duration, VPX_DL_REALTIME);
  }

  Status send(const AVFrame& frame, std::int64_t pts, std::int64_t duration) override {
    if (Status usual = set_speed(kSpeed); !usual) return usual;
    return encode(frame, pts, duration, VPX_DL_GOOD_QUALITY);
  }

  Status encode(const AVFrame& frame, std::int64_t pts, std::int64_t duration,
                unsigned long deadline) {
    vpx_image_t image{};
    vpx_img_wrap(&image, VPX_IMG_FMT_I420, static_cast<unsigned>(frame.width),
                 static_cast<unsigned>(frame.height), 1, frame.data[0]);
    for (int plane = 0; plane < 3; ++plane) {
      image.planes[plane] = frame.data[plane];
      image.stride[plane] = frame.linesize[plane];
    }
    image.cs = VPX_CS_SMPTE_170;
    image.range = VPX_CR_STUDIO_RANGE;
    const vpx_codec_err_t code =
        vpx_codec_encode(&codec_, &image, pts, static_cast<unsigned long>(duration), 0, deadline);
    if (code != VPX_CODEC_OK) return failed("cannot encode a frame", code);
    return drain();
  }

  Status finish() override {
    // Until the encoder has nothing left to give.
    for (bool more = true; more;) {
      const vpx_codec_err_t code = vpx_codec_encode(&codec_, nullptr, 0, 0, 0, VPX_DL_GOOD_QUALITY);
      if (code != VPX_CODEC_OK) return failed("cannot finish encoding", code);
      std::size_t given = 0;
      if (Status drained = drain(&given); !drained) return drained;
      more = given > 0;
    }
    return muxer_->finish();
  }

 private:
  static constexpr int kSpeed = 2;        // cpu-used: good quality, at some cost
  static constexpr int kRepeatSpeed = 9;  // VP9's fastest

  Status set_speed(int speed) {
    if (speed == speed_) return {};
    const vpx_codec_err_t code = vpx_codec_control_(&codec_, VP8E_SET_CPUUSED, speed);
    if (code != VPX_CODEC_OK) return failed("cannot set up the VP9 encoder", code);
    speed_ = speed;
    return {};
  }

  Error failed(const std::string& what, vpx_codec_err_t code) const {
    if (code == VPX_CODEC_MEM_ERROR) return out_of_memory(muxer_->names());
    return Error{"cannot write '" + muxer_->names().shown_as + "': " + what + ": " +
                 vpx_codec_err_to_string(code)};
  }

  Status drain(std::size_t* given = nullptr) {
    vpx_codec_iter_t iterator = nullptr;
    while (const vpx_codec_cx_pkt_t* out = vpx_codec_get_cx_data(&codec_, &iterator)) {
      if (out->kind != VPX_CODEC_CX_FRAME_PKT) continue;
      if (given != nullptr) ++*given;
      if (av_new_packet(packet_.get(), static_cast<int>(out->data.frame.sz)) < 0) {
        return out_of_memory(muxer_->names());
      }
      std::memcpy(packet_->data, out->data.frame.buf, out->data.frame.sz);
      packet_->pts = packet_->dts = out->data.frame.pts;
      packet_->duration = static_cast<std::int64_t>(out->data.frame.duration);
      if ((out->data.frame.flags & VPX_FRAME_IS_KEY) != 0) packet_->flags |= AV_PKT_FLAG_KEY;
      const Status written = muxer_->write(*packet_, time_base_);
      av_packet_unref(packet_.get());
      if (!written) return written;
    }
    return {};
  }

  VideoMuxer* muxer_ = nullptr;
  vpx_codec_ctx_t codec_{};
  bool open_ = false;
  int speed_ = kSpeed;
  AVRational time_base_{1, 1};
  std::unique_ptr<AVPacket, PacketCloser> packet_;
};

// APNG as it is, MP4 and WebM through YUV 4:2:0; the pictures turned into
// the encoder's frames band by band, so that only a band is ever held in
// RGB.
class VideoEncoder final : public FrameEncoder {
 public:
  Status open(const EncodeSettings& settings, const std::filesystem::path& path) {
    const VideoSetup setup = plan(settings);
    const char* muxer = setup.format == share::ExportFormat::apng  ? "apng"
                        : setup.format == share::ExportFormat::mp4 ? "mp4"
                                                                   : "webm";
    if (Status created = muxer_.create(muxer, path, {settings.shown_as, settings.write_failure});
        !created) {
      return created;
    }
    if (Status ready = prepare_conversion(setup); !ready) return ready;
    if (Status opened = open_codec(setup); !opened) return opened;
    frame_.reset(av_frame_alloc());
    if (!frame_) return out_of_memory(muxer_.names());
    frame_->format = setup.pixels;
    frame_->width = setup.width;
    frame_->height = setup.height;
    if (av_frame_get_buffer(frame_.get(), 0) < 0) return out_of_memory(muxer_.names());
    return {};
  }

  Status add(const anim::FrameImage& picture, const share::ShownFrame& shown) override {
    // The encoder may still hold the frame before: a buffer of its own then.
    if (av_frame_make_writable(frame_.get()) < 0) return out_of_memory(muxer_.names());
    if (pixels_ == AV_PIX_FMT_RGB24) {
      widen(picture, 0, picture.height(), scale_, frame_->data[0], frame_->linesize[0]);
    } else {
      to_yuv(picture);
    }
    return codec_->send(*frame_, shown.start, shown.duration);
  }

  Status repeat(const anim::FrameImage&, const share::ShownFrame& shown) override {
    return codec_->repeat(*frame_, shown.start, shown.duration);
  }

  Status finish() override { return codec_->finish(); }

 private:
  VideoSetup plan(const EncodeSettings& settings) {
    scale_ = settings.scale;
    width_ = settings.width * scale_;
    height_ = settings.height * scale_;
    VideoSetup setup;
    setup.format = settings.format;
    // 4:2:0 takes even sides: an odd one gains a copy of its last line.
    const bool even = settings.format != share::ExportFormat::apng;
    setup.width = even ? share::padded_side(width_) : width_;
    setup.height = even ? share::padded_side(height_) : height_;
    setup.pixels = even ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_RGB24;
    setup.time_base = settings.time_base;
    setup.period = settings.period;
    setup.sample_aspect = settings.sample_aspect;
    setup.quality = settings.quality;
    const int wanted = video_threads(settings.format, setup.width, setup.height);
    const int startable = startable_threads(wanted);
    setup.threads = startable == wanted ? wanted : std::max(1, startable / 2);
    padded_width_ = setup.width;
    padded_height_ = setup.height;
    pixels_ = setup.pixels;
    return setup;
  }

  Status prepare_conversion(const VideoSetup& setup) {
    if (pixels_ == AV_PIX_FMT_RGB24) return {};
    band_.resize(static_cast<std::size_t>(setup.width) * 3 *
                 static_cast<std::size_t>(kBandRows * scale_ + 1));
    // Area averaging for the halved colour planes: sharp colour edges do
    // not ring, which is worth about 3 dB over bicubic on test patterns.
    to_yuv_.reset(sws_getContext(setup.width, setup.height, AV_PIX_FMT_RGB24, setup.width,
                                 setup.height, pixels_, SWS_AREA | SWS_ACCURATE_RND | SWS_BITEXACT,
                                 nullptr, nullptr, nullptr));
    // Formats it takes: only memory can be short.
    if (!to_yuv_) return out_of_memory(muxer_.names());
    return {};
  }

  Status open_codec(const VideoSetup& setup) {
    if (setup.format == share::ExportFormat::webm) {
      auto vpx = std::make_unique<VpxCodec>();
      Status opened = vpx->open(setup, muxer_);
      codec_ = std::move(vpx);
      return opened;
    }
    auto ffmpeg = std::make_unique<FfmpegCodec>();
    Status opened = ffmpeg->open(setup, muxer_);
    codec_ = std::move(ffmpeg);
    return opened;
  }

  void to_yuv(const anim::FrameImage& picture) {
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
      sws_scale(to_yuv_.get(), planes, strides, top * scale_, band_rows, frame_->data,
                frame_->linesize);
    }
  }

  static constexpr int kBandRows = 16;  // of the picture; even, for the halved colour planes

  VideoMuxer muxer_;  // outlives the codec, which writes into it
  std::unique_ptr<VideoCodec> codec_;
  std::unique_ptr<AVFrame, FrameCloser> frame_;
  int scale_ = 1;
  int width_ = 0;  // of the pictures, scaled
  int height_ = 0;
  int padded_width_ = 0;  // of the output
  int padded_height_ = 0;
  AVPixelFormat pixels_ = AV_PIX_FMT_RGB24;
  std::vector<std::uint8_t> band_;
  std::unique_ptr<SwsContext, ScaleCloser> to_yuv_;
};

}  // namespace

int video_threads(share::ExportFormat format, int width, int height) {
  int wanted = 8;
  if (format == share::ExportFormat::apng) {
    wanted = 1;
  } else if (format == share::ExportFormat::mp4 && width * height > kLargePixels) {
    // Each slice thread holds buffers of its own: two keep the speed, 30 MB
    // less at --scale 8 than one for each processor.
    wanted = 2;
  }
  const double work = encoder_bytes_a_pixel(format) * static_cast<double>(width) * height;
  return threads_in_address_space(wanted, kThreadBytes, static_cast<std::size_t>(work));
}

Result<std::unique_ptr<FrameEncoder>> make_video_encoder(const EncodeSettings& settings,
                                                         const std::filesystem::path& path) {
  // Failures come back as values, said in the program's words.
  av_log_set_level(AV_LOG_QUIET);
  auto encoder = std::make_unique<VideoEncoder>();
  if (Status ready = encoder->open(settings, path); !ready) return ready.error();
  return std::unique_ptr<FrameEncoder>(std::move(encoder));
}

}  // namespace zoetra::view
