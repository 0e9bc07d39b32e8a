#include "view/animation_file.h"

#include <filesystem>
#include <utility>

#include "anim/report.h"
#include "view/file_io.h"

namespace zoetra::view {

namespace {

Status walk(anim::AnimationReader& reader, FrameCanvas& canvas, std::string_view path,
            Progress& progress, const FrameVisitor& visit) {
  while (!reader.at_end()) {
    anim::FrameInfo info;
    if (auto fault = reader.next_frame(canvas, &info)) return fault_error(path, *fault);
    progress.update(reader.frames_read());
    if (visit) {
      if (Status visited = visit(canvas, info); !visited) return visited;
    }
  }
  if (auto fault = reader.finish()) return fault_error(path, *fault);
  return {};
}

}  // namespace

Error fault_error(std::string_view path, const anim::ReadFault& fault) {
  return Error{anim::fault_verdict(path, fault)};
}

Result<OpenAnimation> open_animation(std::string_view path) {
  auto bytes = read_whole_file(std::filesystem::path(path));
  if (!bytes) return bytes.error();
  OpenAnimation animation;
  animation.path = std::string(path);
  animation.bytes = std::move(*bytes);
  animation.reader = std::make_unique<anim::AnimationReader>(animation.bytes);
  if (auto fault = animation.reader->read_header()) return fault_error(path, *fault);
  return animation;
}

Status walk_frames(OpenAnimation& animation, Progress& progress, const FrameVisitor& visit) {
  return walk(*animation.reader, *animation.canvas, animation.path, progress, visit);
}

Result<std::size_t> check_bytes(std::span<const std::uint8_t> bytes, std::string_view path,
                                std::ostream* progress, std::string_view label) {
  anim::AnimationReader reader(bytes);
  if (auto fault = reader.read_header()) return fault_error(path, *fault);
  const auto canvas = std::make_unique<FrameCanvas>();
  Progress watch(progress, label, reader.frames_total());
  if (Status walked = walk(reader, *canvas, path, watch, nullptr); !walked) return walked.error();
  return reader.frames_total();
}

}  // namespace zoetra::view
