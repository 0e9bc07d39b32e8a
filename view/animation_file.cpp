/*
 * Reads an animation file into memory, decodes it through the reader's walk and turns each reader
 * fault into an Error with the path, the verdict and the byte offset. The visiting walk, the
 * survey and the check share one helper, walk, and differ in what they keep of its WalkResult. A
 * survey then goes to usable_frames, which grants the whole file, grants the frames before the
 * fault, or returns the fault. The header is read ahead of the frames, because it supplies the
 * frame count that progress expects and lets a file of another kind be named.
 */
#include "view/animation_file.h"

#include <filesystem>
#include <utility>

#include "anim/family_format.h"
#include "common/counted.h"
#include "share/file_kind.h"
#include "share/report.h"
#include "targa/targa.h"
#include "view/file_io.h"

namespace zoetra::view {

namespace {

// The reader's walk, counted on `progress`; fails with the first fault or
// the first error of `visit`.
Status walk(std::span<const std::uint8_t> bytes, std::string_view path, Progress& progress,
            const FrameVisitor& visit, anim::WalkResult* result = nullptr) {
  // Stays a success when there is no visitor, so the callback then never asks the reader to stop.
  Status visited;
  const anim::WalkResult walked = anim::walk_animation(
      bytes, [&](const anim::FrameImage& picture, const anim::FrameInfo& info) {
        // Indexes start at 0, so frame 0 shows as 1. The count moves before the visit, so a frame
        // whose visit fails is counted too.
        progress.update(info.index + 1);
        if (visit) visited = visit(picture, info);
        return visited.ok();
      });
  // Copied before either error return, so the caller has the frame counts of a failed walk as
  // well.
  if (result != nullptr) *result = walked;
  // The visitor's error passes through unchanged and takes precedence over a reader fault.
  if (!visited) return visited;
  if (!walked.status) return fault_error(path, walked.status.error());
  return {};
}

}  // namespace

bool changes_nothing(const anim::FrameInfo& info) {
  // When more() is true the answer is false without a look at the runs, so a frame is called
  // unchanged only on a list that was checked to its end.
  if (info.index == 0 || info.pixels_changed != 0 || info.chunk_kinds.more()) return false;
  for (const anim::ChunkKinds::Run& run : info.chunk_kinds.runs()) {
    if (run.type == anim::kChunkColour256 || run.type == anim::kChunkColour64) return false;
  }
  return true;
}

Error fault_error(std::string_view path, const anim::ReadFault& fault) {
  return Error{share::fault_verdict(path, fault), Cause::damaged, std::string(path), fault.offset};
}

Error header_error(std::string_view path, std::span<const std::uint8_t> bytes,
                   const anim::ReadFault& fault) {
  // A file recognised as another kind gets cannot_read and no offset, since a position in it means
  // nothing to the user. Anything else is treated as a damaged animation.
  if (auto verdict =
          share::other_file_verdict(path, bytes, fault, targa::looks_like_targa(bytes))) {
    return Error{std::move(*verdict), Cause::cannot_read, std::string(path)};
  }
  return fault_error(path, fault);
}

Result<OpenAnimation> open_animation(std::string_view path) {
  auto bytes = read_whole_file(std::filesystem::path(path));
  if (!bytes) return bytes.error();
  OpenAnimation animation;
  animation.path = std::string(path);
  animation.bytes = std::move(*bytes);
  const auto header = anim::read_header(animation.bytes);
  if (!header) return header_error(path, animation.bytes, header.error());
  animation.header = *header;
  return animation;
}

namespace {

Survey survey_of(const anim::WalkResult& walked) {
  Survey survey;
  survey.frames_in_file = walked.frames_in_file;
  survey.frames_good = walked.frames_good;
  survey.status = walked.status;
  survey.closes_loop = walked.closes_loop;
  return survey;
}

}  // namespace

Status walk_frames(const OpenAnimation& animation, Progress& progress, const FrameVisitor& visit,
                   std::optional<Survey>* survey) {
  anim::WalkResult walked;
  Status status = walk(animation.bytes, animation.path, progress, visit, &walked);
  if (survey != nullptr) {
    // A stopped walk has seen only part of the file, so its counts must not pass for a survey; the
    // optional is emptied even if it held an earlier one.
    if (walked.stopped) {
      survey->reset();
    } else {
      *survey = survey_of(walked);
    }
  }
  return status;
}

Result<CheckedFile> check_bytes(std::span<const std::uint8_t> bytes, std::string_view path,
                                std::ostream* progress, std::string_view label) {
  const auto header = anim::read_header(bytes);
  if (!header) return header_error(path, bytes, header.error());
  Progress watch(progress, label, header->frames_expected());
  anim::WalkResult walked;
  // The null visitor becomes an empty std::function, which walk tests before calling.
  if (Status checked = walk(bytes, path, watch, nullptr, &walked); !checked) {
    return checked.error();
  }
  return CheckedFile{walked.frames_in_file, walked.last_frame_lacks_pad_byte};
}

// The Status is dropped because the same fault stays in the survey's status. The empty path only
// reaches that discarded error.
Survey survey_frames(std::span<const std::uint8_t> bytes, Progress& progress) {
  anim::WalkResult walked;
  (void)walk(bytes, "", progress, nullptr, &walked);
  return survey_of(walked);
}

void report_salvage(std::ostream& err, const Error& fault, std::string_view doing,
                    std::size_t good) {
  // One good frame reads "the frame before it", three read "the 3 frames before it".
  print_line(err, fault.message + " (" + std::string(doing) + " the " +
                      (good == 1 ? std::string("frame") : counted(good, "frame")) + " before it)");
}

Result<UsableFrames> usable_frames(const Survey& survey, std::string_view path, bool salvage,
                                   std::string_view doing, std::ostream& err) {
  const UsableFrames usable{survey.frames_good, survey.frames_in_file, survey.closes_loop};
  if (survey.status) return usable;
  Error error = fault_error(path, survey.status.error());
  // With the fault in the first frame there is nothing to salvage, so the error comes back without
  // the hint, even when salvage was asked for.
  if (survey.frames_good == 0) return error;
  if (!salvage) {
    // The way on, where there is one.
    error.message +=
        "; --salvage uses the " +
        (survey.frames_good == 1 ? std::string("frame") : counted(survey.frames_good, "frame")) +
        " before it";
    return error;
  }
  report_salvage(err, error, doing, survey.frames_good);
  return usable;
}

Result<UsableFrames> usable_frames(const OpenAnimation& animation, bool salvage,
                                   std::string_view doing, std::ostream* progress,
                                   std::ostream& err) {
  Progress counting(progress, "check", animation.header.frames_expected());
  const Survey survey = survey_frames(animation.bytes, counting);
  // Cleared before the verdict, because usable_frames may print the salvage report on `err`.
  counting.clear();
  return usable_frames(survey, animation.path, salvage, doing, err);
}

}  // namespace zoetra::view
