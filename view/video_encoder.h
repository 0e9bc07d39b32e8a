// The video encoders behind export: APNG and MP4 (libx264) through FFmpeg's
// encoders, WebM (VP9) through libvpx itself, so that its failures, running
// out of memory among them, come back as libvpx's own codes; all three go
// into their files through FFmpeg's muxers (view/video_muxer.h).
#pragma once

#include <filesystem>
#include <memory>

#include "share/export_plan.h"
#include "view/export_encoders.h"

namespace zoetra::view {

// Writes the file at `path`, which leads to the replacing file the caller
// puts in place.
Result<std::unique_ptr<FrameEncoder>> make_video_encoder(const EncodeSettings& settings,
                                                         const std::filesystem::path& path);

// The threads a video encoder is asked for, for a picture of `width` x
// `height`: fixed by the size and never by the machine's processors, since
// the encoders' output depends on their thread count (libx264 even writes it
// into the file). Fewer only where the address space or the threads the
// process may start leave no room for them.
int video_threads(share::ExportFormat format, int width, int height);

}  // namespace zoetra::view
