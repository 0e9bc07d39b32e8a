/*
 * Takes one stream of encoded packets into a container file through libavformat, turning FFmpeg's
 * codes into the program's errors. The calls go in order: create, start, a write for each packet,
 * finish. The format context made by create is shared by all of them, and an option for the
 * trailer must be set before finish writes it.
 */
#include "view/video_muxer.h"

#include <array>

extern "C" {
#include <libavutil/opt.h>
}

namespace zoetra::view {

Error out_of_memory(const OutputNames& names) {
  return Error{"cannot write '" + names.shown_as + "': out of memory", Cause::out_of_memory};
}

std::string av_error_text(int code) {
  std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
  av_strerror(code, text.data(), text.size());
  return text.data();
}

VideoMuxer::~VideoMuxer() {
  // Null when create never ran or failed.
  if (format_ == nullptr) return;
  // Freeing the context does not close its file. After finish this is already null, since
  // avio_closep clears it, so nothing is closed twice.
  if (format_->pb != nullptr) avio_closep(&format_->pb);
  avformat_free_context(format_);
}

Error VideoMuxer::write_failed(const std::string& what, int code) const {
  if (code == AVERROR(ENOMEM)) return out_of_memory(names_);
  return Error{names_.write_failure + ": " + what + ": " + av_error_text(code),
               Cause::cannot_write};
}

Status VideoMuxer::create(const char* muxer, const std::filesystem::path& path, OutputNames names) {
  names_ = std::move(names);
  // The prefix keeps a colon in the path, as in a:b.mp4, from being read as a protocol name.
  url_ = "file:" + path.string();
  const int code = avformat_alloc_output_context2(&format_, nullptr, muxer, url_.c_str());
  if (code == AVERROR(ENOMEM)) return out_of_memory(names_);
  if (code < 0) {
    return Error{"cannot write '" + names_.shown_as + "': no " + std::string(muxer) + " muxer"};
  }
  format_->flags |= AVFMT_FLAG_BITEXACT;
  return {};
}

bool VideoMuxer::wants_global_header() const {
  return (format_->oformat->flags & AVFMT_GLOBALHEADER) != 0;
}

Status VideoMuxer::start(const AVCodecParameters& parameters, AVRational time_base,
                         AVRational frame_rate, const Options& options) {
  stream_ = avformat_new_stream(format_, nullptr);
  if (stream_ == nullptr) return out_of_memory(names_);
  int code = avcodec_parameters_copy(stream_->codecpar, &parameters);
  if (code < 0) return write_failed("cannot set up the stream", code);
  // Only a hint: writing the header may replace it, so write reads the stream's value afresh.
  stream_->time_base = time_base;
  stream_->sample_aspect_ratio = parameters.sample_aspect_ratio;
  stream_->avg_frame_rate = frame_rate;
  code = avio_open(&format_->pb, url_.c_str(), AVIO_FLAG_WRITE);
  if (code < 0) return write_failed("cannot open", code);
  AVDictionary* dictionary = nullptr;
  for (const auto& [key, value] : options) av_dict_set(&dictionary, key, value.c_str(), 0);
  code = avformat_write_header(format_, &dictionary);
  // Holds whatever options the muxer did not take; freed before the check so that a failure does
  // not leak it.
  av_dict_free(&dictionary);
  if (code < 0) return write_failed("cannot write the header", code);
  return {};
}

Status VideoMuxer::write(AVPacket& packet, AVRational time_base) {
  // With ticks of 1/50 s and a stream in 1/1000 s, a pts of 3 becomes 60.
  av_packet_rescale_ts(&packet, time_base, stream_->time_base);
  packet.stream_index = stream_->index;
  // Takes over the packet's reference and leaves it blank, even on failure.
  const int code = av_interleaved_write_frame(format_, &packet);
  if (code < 0) return write_failed("cannot write a frame", code);
  return {};
}

void VideoMuxer::set_option(const char* key, AVRational value) {
  // Only an option the muxer has; the file is as good without it.
  (void)av_opt_set_q(format_->priv_data, key, value, 0);
}

Status VideoMuxer::finish() {
  int code = av_write_trailer(format_);
  if (code < 0) return write_failed("cannot finish the file", code);
  // Closing flushes buffered bytes, so a late write error shows here; the destructor would drop
  // it.
  code = avio_closep(&format_->pb);
  if (code < 0) return write_failed("cannot finish the file", code);
  return {};
}

}  // namespace zoetra::view
