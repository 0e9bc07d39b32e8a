// An animation file as the commands use it: read whole, its header checked,
// then walked frame by frame (the reader's one walk) with every fault turned
// into an Error that names the file ("a.fli: invalid at byte 7754: ...").
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "anim/frame_image.h"
#include "anim/reader.h"
#include "view/error.h"
#include "view/progress.h"

namespace zoetra::view {

Error fault_error(std::string_view path, const anim::ReadFault& fault);
// The error for a file whose header the reader refused with `fault`: a
// picture or a video named as such (share::other_file_verdict), or else
// the fault.
Error header_error(std::string_view path, std::span<const std::uint8_t> bytes,
                   const anim::ReadFault& fault);

struct OpenAnimation {
  std::string path;
  std::vector<std::uint8_t> bytes;
  anim::AnimationHeader header;
};

Result<OpenAnimation> open_animation(std::string_view path);

// Called after each frame is decoded; an error stops the walk.
using FrameVisitor = std::function<Status(const anim::FrameImage&, const anim::FrameInfo&)>;

// Whether a frame leaves the picture as it was: no pixel changed and no
// palette chunk (which may change colours without changing an index). The
// first frame of a file always changes it.
bool changes_nothing(const anim::FrameInfo& info);

// How far a file decodes: the frames before its first fault, if any.
struct Survey {
  std::size_t frames_in_file = 0;
  std::size_t frames_good = 0;
  anim::ReadStatus status;   // the file's first fault, if any
  bool closes_loop = false;  // a whole file whose last frame leads back to the first
};

// Decodes every frame, then checks the file's end. Fails with the first
// fault or the first error of `visit`. Unless `visit` stopped it, the walk
// is a survey of the file too, given in `survey`.
Status walk_frames(const OpenAnimation& animation, Progress& progress, const FrameVisitor& visit,
                   std::optional<Survey>* survey = nullptr);

// Walks `bytes` whole on a reader of its own; `progress` counts the frames.
Survey survey_frames(std::span<const std::uint8_t> bytes, Progress& progress);

// Salvaging: names the fault on `err` and what is `doing` to the `good`
// frames before it ("... (writing the 3 frames before it)").
void report_salvage(std::ostream& err, const Error& fault, std::string_view doing,
                    std::size_t good);

// The frames a command that writes may use: every frame of a sound file;
// salvaging, those before the fault (reported as above); otherwise the
// fault, so that a damaged file is refused before anything is written.
struct UsableFrames {
  std::size_t frames = 0;          // to use, from frame 0
  std::size_t frames_in_file = 0;  // the file's, for names that keep its digits
  bool closes_loop = false;        // the last of them leads back to frame 0's picture
};
Result<UsableFrames> usable_frames(const Survey& survey, std::string_view path, bool salvage,
                                   std::string_view doing, std::ostream& err);
// The same of a survey made here, its frames counted on `progress` (may be
// null).
Result<UsableFrames> usable_frames(const OpenAnimation& animation, bool salvage,
                                   std::string_view doing, std::ostream* progress,
                                   std::ostream& err);

// What a walk of a sound file found.
struct CheckedFile {
  std::size_t frames = 0;
  bool last_frame_lacks_pad_byte = false;  // a slip the reader lets pass, worth a note
};

// Walks `bytes` whole on a reader of its own, without output; `progress`
// (may be null) watches under `label`.
Result<CheckedFile> check_bytes(std::span<const std::uint8_t> bytes, std::string_view path,
                                std::ostream* progress, std::string_view label);

}  // namespace zoetra::view
