#include "view/animation_file.h"

#include <filesystem>
#include <utility>

#include "anim/report.h"
#include "common/counted.h"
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

Survey survey_frames(std::span<const std::uint8_t> bytes, Progress& progress) {
  Survey survey;
  anim::AnimationReader reader(bytes);
  survey.fault = reader.read_header();
  survey.frames_in_file = reader.frames_total();
  if (survey.fault) return survey;
  const auto canvas = std::make_unique<FrameCanvas>();
  while (!reader.at_end()) {
    if ((survey.fault = reader.next_frame(*canvas))) return survey;
    survey.frames_good = reader.frames_read();
    progress.update(survey.frames_good);
  }
  survey.fault = reader.finish();
  return survey;
}

void report_salvage(std::ostream& err, const Error& fault, std::string_view doing,
                    std::size_t good) {
  err << "zoetra-view: " << fault.message << " (" << doing << " the "
      << (good == 1 ? std::string("frame") : counted(good, "frame")) << " before it)\n";
}

Result<std::size_t> usable_frames(const Survey& survey, std::string_view path, bool salvage,
                                  std::string_view doing, std::ostream& err) {
  if (!survey.fault) return survey.frames_good;
  Error error = fault_error(path, *survey.fault);
  if (!salvage || survey.frames_good == 0) return error;
  report_salvage(err, error, doing, survey.frames_good);
  return survey.frames_good;
}

}  // namespace zoetra::view
