// One video stream into one file through FFmpeg's muxers (APNG, MP4, WebM),
// written the same, byte for byte, on every run: the muxers' bit-exact mode
// leaves out what would differ (WebM's random segment ID, the library's
// version).
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "view/error.h"

namespace zoetra::view {

// How an export's messages name its output.
struct OutputNames {
  std::string shown_as;       // "OUT", or "-"
  std::string write_failure;  // a failed write's message before its reason
};

// "cannot write 'OUT': out of memory".
Error out_of_memory(const OutputNames& names);
// FFmpeg's text for an error code.
std::string av_error_text(int code);

class VideoMuxer {
 public:
  using Options = std::vector<std::pair<const char*, std::string>>;

  VideoMuxer() = default;
  ~VideoMuxer();
  VideoMuxer(const VideoMuxer&) = delete;
  VideoMuxer& operator=(const VideoMuxer&) = delete;

  // The muxer of that name for the file at `path`, not yet opened.
  Status create(const char* muxer, const std::filesystem::path& path, OutputNames names);
  // Whether an encoder must put its headers in the stream's parameters.
  bool wants_global_header() const;
  // Adds the stream of `parameters`, opens the file and writes its header.
  Status start(const AVCodecParameters& parameters, AVRational time_base, AVRational frame_rate,
               const Options& options);
  // A packet of pts and duration in `time_base`.
  Status write(AVPacket& packet, AVRational time_base);
  Status finish();
  // An option of the muxer's own, which it reads at the file's end (APNG's
  // final_delay, the last frame's, which it cannot know).
  void set_option(const char* key, AVRational value);

  const OutputNames& names() const { return names_; }
  // A failure of the writes to the file.
  Error write_failed(const std::string& what, int code) const;

 private:
  OutputNames names_;
  std::string url_;
  AVFormatContext* format_ = nullptr;
  AVStream* stream_ = nullptr;
};

}  // namespace zoetra::view
