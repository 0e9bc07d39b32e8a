/*
 * Decodes a clip's video stream with FFmpeg, one frame at a time, either for the frames' times
 * alone or for their pictures in RGB. Both uses run through pass, which opens the file anew with
 * its own Decoder, feeds packets to it and drains the frames it has ready. Passes share no
 * decoding state, so they can be repeated and made in any order, and a frame's index in one
 * matches its index in another. A pass holds a single picture buffer, overwritten by each frame,
 * so a visitor must copy what it wants to keep.
 */
#include "view/clip_reader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <array>
#include <vector>

#include "view/av_handles.h"
#include "view/file_io.h"

namespace zoetra::view {

namespace {

// 'FILE' as the messages name it.
std::string named(const std::string& shown_as) {
  return view::quoted(std::filesystem::path(shown_as));
}

// av_strerror writes a generic text for a code it does not know, so its own result needs no check.
std::string av_error_text(int code) {
  std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
  av_strerror(code, text.data(), text.size());
  return text.data();
}

bool has_alpha(AVPixelFormat format) {
  const AVPixFmtDescriptor* described = av_pix_fmt_desc_get(format);
  return described != nullptr && (described->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
}

// FFmpeg has no flag for YUV, so it is told by exclusion: neither RGB nor palette, and at least
// three components. Grey (one) and grey with alpha (two) fall out.
bool is_yuv(AVPixelFormat format) {
  const AVPixFmtDescriptor* described = av_pix_fmt_desc_get(format);
  return described != nullptr &&
         (described->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) == 0 &&
         described->nb_components >= 3;
}

// Decoded frames to 8-bit RGB at the picture's size, a frame with alpha
// composed over black, as a player on a black screen shows it.
class RgbConverter {
 public:
  // False when the libraries have no conversion of the frame's colours.
  bool convert(const AVFrame& frame, anim::FrameImage& picture) {
    const auto source = static_cast<AVPixelFormat>(frame.format);
    const bool alpha = has_alpha(source);
    // Bicubic alone, as FFmpeg's own programs convert: on a test pattern
    // in 4:2:0, accurate rounding and full chroma came out 5 to 9 dB
    // further from the pictures encoded (FFmpeg's psnr filter).
    scale_.reset(sws_getCachedContext(
        scale_.release(), frame.width, frame.height, source, picture.width(), picture.height(),
        alpha ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr));
    // sws_getCachedContext took over the old context: it hands it back when sizes and formats are
    // unchanged, or else frees it and makes another. Releasing it first is what prevents a double
    // free. Null means that no conversion exists.
    if (!scale_) return false;
    // Set for each frame, because a reused context keeps the previous frame's matrix and range
    // while the next frame may declare others.
    if (is_yuv(source)) {
      const int space =
          frame.colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : frame.colorspace;
      const int* coefficients = sws_getCoefficients(space);
      // The source range is full only for frames marked JPEG; the RGB side is always full. The
      // last three values leave brightness, contrast and saturation as they are, 1 << 16 being 1.0
      // in fixed point.
      sws_setColorspaceDetails(scale_.get(), coefficients,
                               frame.color_range == AVCOL_RANGE_JPEG ? 1 : 0, coefficients, 1, 0,
                               1 << 16, 1 << 16);
    }
    const std::size_t pixels = picture.pixel_count();
    std::uint8_t* out = picture.rgb().data();
    if (alpha) rgba_.resize(pixels * 4);
    std::array<std::uint8_t*, 4> planes = {alpha ? rgba_.data() : out, nullptr, nullptr, nullptr};
    // Both layouts are one packed plane without row padding: 320 pixels take 960 bytes as RGB and
    // 1280 as RGBA.
    std::array<int, 4> strides = {picture.width() * (alpha ? 4 : 3), 0, 0, 0};
    sws_scale(scale_.get(), frame.data, frame.linesize, 0, frame.height, planes.data(),
              strides.data());
    if (alpha) {
      for (std::size_t i = 0; i < pixels; ++i) {
        const unsigned a = rgba_[4 * i + 3];
        for (std::size_t c = 0; c < 3; ++c) {
          // Adding 127 before the division rounds to the nearest value: 200 at alpha 128 gives
          // (25600 + 127) / 255 = 100. The largest case, 255 at alpha 255, gives 255 again, so the
          // cast loses nothing.
          out[3 * i + c] = static_cast<std::uint8_t>((rgba_[4 * i + c] * a + 127) / 255);
        }
      }
    }
    return true;
  }

 private:
  std::unique_ptr<SwsContext, ScaleCloser> scale_;
  std::vector<std::uint8_t> rgba_;  // a frame with alpha, before it is composed
};

}  // namespace

// The file opened once for one pass: its demuxer, the video stream's decoder.
struct ClipReader::Decoder {
  std::unique_ptr<AVFormatContext, FormatCloser> format;
  std::unique_ptr<AVCodecContext, CodecCloser> codec;
  int stream = -1;

  Status open(const std::filesystem::path& path, const std::string& shown_as) {
    const auto cannot = [&](const std::string& why, Cause cause = Cause::cannot_read) {
      return Error{"cannot read " + named(shown_as) + ": " + why, cause, shown_as};
    };
    AVFormatContext* opened = nullptr;
    int code = avformat_open_input(&opened, path.c_str(), nullptr, nullptr);
    if (code < 0) return cannot(av_error_text(code));
    // Owned from here on, so each later return closes the file. A failed avformat_open_input frees
    // its context itself and leaves nothing to own.
    format.reset(opened);
    code = avformat_find_stream_info(opened, nullptr);
    if (code < 0) return cannot(av_error_text(code));
    const AVCodec* decoder = nullptr;
    stream = av_find_best_stream(opened, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    // This code is negative too, so it has to be tested before the general case, which would claim
    // that the file holds no video.
    if (stream == AVERROR_DECODER_NOT_FOUND) {
      return cannot("this FFmpeg has no decoder for its video", Cause::unavailable);
    }
    if (stream < 0 || decoder == nullptr) return cannot("it holds no video");
    codec.reset(avcodec_alloc_context3(decoder));
    if (!codec) return Error{"out of memory", Cause::out_of_memory};
    // The decoder needs the stream's parameters, such as its size and setup data, before
    // avcodec_open2.
    code = avcodec_parameters_to_context(codec.get(), opened->streams[stream]->codecpar);
    if (code < 0) return cannot(av_error_text(code));
    // One thread: the frames come out the same, and the decoder's memory
    // stays that of one frame.
    codec->thread_count = 1;
    code = avcodec_open2(codec.get(), decoder, nullptr);
    if (code < 0) return cannot(av_error_text(code));
    return {};
  }
};

Result<std::unique_ptr<ClipReader>> ClipReader::open(const std::filesystem::path& path,
                                                     const std::string& shown_as) {
  // Failures come back as values and are said in the program's words.
  av_log_set_level(AV_LOG_QUIET);
  std::unique_ptr<ClipReader> reader(new ClipReader());
  reader->path_ = path;
  reader->shown_as_ = shown_as;
  // Used only to prove that the file opens and to read the size and time base; it is closed on
  // return, and each pass opens its own.
  Decoder decoder;
  if (Status opened = decoder.open(path, shown_as); !opened) return opened.error();
  const AVCodecParameters& video = *decoder.format->streams[decoder.stream]->codecpar;
  reader->width_ = video.width;
  reader->height_ = video.height;
  // The length of one tick in seconds: with a base of 1/1000, a start of 40 means 40 ms.
  const AVRational base = decoder.format->streams[decoder.stream]->time_base;
  reader->base_ = {base.num, base.den};
  // Checked here because pass allocates its picture from these two numbers.
  if (reader->width_ < 1 || reader->height_ < 1) {
    return Error{"cannot read " + named(shown_as) + ": its video has no size", Cause::cannot_read,
                 shown_as};
  }
  return reader;
}

ClipReader::~ClipReader() = default;

// `seen` gets a null picture unless `convert` is set. Its returning false ends the pass as a
// success, not an error.
Status ClipReader::pass(
    bool convert,
    const std::function<bool(const anim::FrameImage*, std::int64_t, std::int64_t)>& seen) {
  Decoder decoder;
  if (Status opened = decoder.open(path_, shown_as_); !opened) return opened;
  const std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
  const std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
  if (!packet || !frame) return Error{"out of memory", Cause::out_of_memory};
  RgbConverter converter;
  // Sized once from the stream's parameters. A stream that changes size midway is scaled to it, so
  // the pictures handed over all have the same dimensions.
  anim::FrameImage image(anim::ImageKind::rgb, width_, height_);
  bool stopped = false;
  std::size_t frames = 0;

  // Takes the frames the decoder has ready; false once `seen` stops.
  const auto drain = [&]() -> Status {
    for (;;) {
      const int code = avcodec_receive_frame(decoder.codec.get(), frame.get());
      // EAGAIN means that the decoder wants another packet, AVERROR_EOF that it is empty after the
      // flush. Either way this round is complete.
      if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return {};
      if (code < 0) {
        return Error{"cannot read " + named(shown_as_) + ": " + av_error_text(code), Cause::damaged,
                     shown_as_};
      }
      ++frames;
      // The times are copied out now because av_frame_unref below resets the frame's fields.
      const std::int64_t start = frame->best_effort_timestamp;
      const std::int64_t lasts = frame->pkt_duration;
      if (convert && !converter.convert(*frame, image)) {
        return Error{"cannot read " + named(shown_as_) + ": no conversion of its colours"};
      }
      av_frame_unref(frame.get());
      if (!seen(convert ? &image : nullptr, start, lasts)) {
        stopped = true;
        return {};
      }
    }
  };

  for (;;) {
    const int read = av_read_frame(decoder.format.get(), packet.get());
    if (read == AVERROR_EOF) break;
    if (read < 0) {
      return Error{"cannot read " + named(shown_as_) + ": " + av_error_text(read),
                   Cause::cannot_read, shown_as_};
    }
    const bool video = packet->stream_index == decoder.stream;
    // A packet the decoder refuses is skipped, as players skip it.
    if (video) avcodec_send_packet(decoder.codec.get(), packet.get());
    // Released for packets of other streams too, hence before the `continue`; otherwise the next
    // av_read_frame would overwrite a packet that still holds its data.
    av_packet_unref(packet.get());
    if (!video) continue;
    // One packet may yield no frame or several. Emptying the decoder after each keeps it ready to
    // accept the next.
    if (Status taken = drain(); !taken) return taken;
    if (stopped) return {};
  }
  // A null packet tells the decoder that the stream has ended. Without it, frames held back for
  // reordering would be lost from the end of the clip.
  avcodec_send_packet(decoder.codec.get(), nullptr);
  if (Status taken = drain(); !taken) return taken;
  if (frames == 0) {
    return Error{"cannot read " + named(shown_as_) + ": its video holds no frame", Cause::damaged,
                 shown_as_};
  }
  return {};
}

Result<ClipReader::Times> ClipReader::times() {
  Times times;
  times.base = base_;
  std::int64_t last_lasts = 0;
  const Status passed =
      pass(false, [&](const anim::FrameImage*, std::int64_t start, std::int64_t lasts) {
        // A frame without a time, or out of order, comes right after the one before.
        if (start == AV_NOPTS_VALUE) {
          // After a start of 40 that lasts 40, a frame without a time starts at 80. An unknown
          // duration counts as one tick.
          start = times.starts.empty()
                      ? 0
                      : times.starts.back() + std::max<std::int64_t>(last_lasts, 1);
        }
        // Keeps the starts strictly rising: after 80, a frame stamped 80 or 60 becomes 81.
        if (!times.starts.empty() && start <= times.starts.back()) start = times.starts.back() + 1;
        times.starts.push_back(start);
        last_lasts = lasts;
        return true;
      });
  if (!passed) return passed.error();
  // back() is valid because pass fails when it decodes no frame. A last start of 80 lasting 40
  // ends at 120; an end of 0 means that the last duration is unknown.
  times.end = last_lasts > 0 ? times.starts.back() + last_lasts : 0;
  return times;
}

Status ClipReader::each_frame(const Visit& visit) {
  std::size_t index = 0;
  // The picture is never null here, since the pass is asked to convert.
  return pass(true, [&](const anim::FrameImage* image, std::int64_t, std::int64_t) {
    return visit(*image, index++);
  });
}

}  // namespace zoetra::view
