// GIF and video files (MP4, WebM, MKV, MOV, AVI: whatever FFmpeg's
// libraries read) as export takes them to the FLIC members: the frames of
// the file's first video stream in the order they are shown, as 8-bit RGB
// at the first frame's size (a frame with alpha composed over black), each
// with its time from the container. Each pass decodes the file from its
// start, so that no more than a frame is held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "anim/frame_image.h"
#include "share/export_plan.h"
#include "view/error.h"

namespace zoetra::view {

class ClipReader {
 public:
  // The frame with its index from 0 in the order shown; false stops the pass.
  using Visit = std::function<bool(const anim::FrameImage&, std::size_t index)>;

  // Opens `path` and finds its video stream; messages name the file as
  // `shown_as`.
  static Result<std::unique_ptr<ClipReader>> open(const std::filesystem::path& path,
                                                  const std::string& shown_as);
  ~ClipReader();
  ClipReader(const ClipReader&) = delete;
  ClipReader& operator=(const ClipReader&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }

  // The times of every frame, from a pass that decodes without converting:
  // their starts (rising) and the end of the last, in ticks of `base`.
  struct Times {
    std::vector<std::int64_t> starts;
    std::int64_t end = 0;
    share::Rational base;
  };
  Result<Times> times();

  // Decodes the file again from its start and hands over each frame in RGB.
  Status each_frame(const Visit& visit);

 private:
  struct Decoder;
  ClipReader() = default;
  // One pass over the frames; `convert` asks for their pictures.
  Status pass(bool convert,
              const std::function<bool(const anim::FrameImage*, std::int64_t, std::int64_t)>& seen);

  std::filesystem::path path_;
  std::string shown_as_;
  int width_ = 0;
  int height_ = 0;
  share::Rational base_{1, 1000};  // of the stream's times
};

}  // namespace zoetra::view
