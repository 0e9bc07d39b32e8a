// An animation file as the commands use it: read whole, its header checked,
// then walked frame by frame with every fault turned into an Error that
// names the file ("a.fli: invalid at byte 7754: ...").
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "anim/reader.h"
#include "common/canvas.h"
#include "view/error.h"
#include "view/progress.h"

namespace zoetra::view {

Error fault_error(std::string_view path, const anim::ReadFault& fault);

struct OpenAnimation {
  std::string path;
  std::vector<std::uint8_t> bytes;
  std::unique_ptr<anim::AnimationReader> reader;  // over `bytes`
  std::unique_ptr<FrameCanvas> canvas = std::make_unique<FrameCanvas>();
};

Result<OpenAnimation> open_animation(std::string_view path);

// Called after each frame is decoded; an error stops the walk.
using FrameVisitor = std::function<Status(const FrameCanvas&, const anim::FrameInfo&)>;

// Decodes every frame left, then checks the file's end. Fails with the
// first fault or the first error of `visit`.
Status walk_frames(OpenAnimation& animation, Progress& progress, const FrameVisitor& visit);

// Walks `bytes` whole on a reader of its own, without output, and returns
// the frame count; `progress` (may be null) watches under `label`.
Result<std::size_t> check_bytes(std::span<const std::uint8_t> bytes, std::string_view path,
                                std::ostream* progress, std::string_view label);

}  // namespace zoetra::view
