#include "view/export.h"

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <system_error>
#include <utility>

#include "anim/frame_image.h"
#include "anim/reader.h"
#include "view/animation_file.h"
#include "view/export_encoders.h"
#include "view/file_io.h"
#include "view/progress.h"
#include "view/work_memory.h"

namespace zoetra::view {

namespace {

int failure(const Streams& streams, std::string message) {
  return report(streams, Error{std::move(message)});
}

// Decodes the file from the start and hands each scheduled frame over with
// whether it repeats the picture shown before it. A fault before the last
// scheduled frame ends it with the reader's message.
template <typename Visit>
Status play_schedule(std::span<const std::uint8_t> bytes, std::string_view path,
                     const share::Schedule& schedule, Visit&& visit) {
  std::size_t next = 0;
  if (schedule.frames.empty()) return {};
  RepeatedFrames repeated;
  std::optional<std::size_t> last_shown;
  const anim::WalkResult walked = anim::walk_animation(bytes, [&](const anim::FrameImage& picture,
                                                                  const anim::FrameInfo& info) {
    bool repeats = repeated.repeats(picture, info) && last_shown && *last_shown + 1 == info.index;
    while (next < schedule.frames.size() && schedule.frames[next].frame == info.index) {
      if (!visit(picture, schedule.frames[next], repeats)) return false;
      repeats = true;
      last_shown = info.index;
      ++next;
    }
    return next < schedule.frames.size();
  });
  if (walked.fault && next < schedule.frames.size()) return fault_error(path, *walked.fault);
  return {};
}

std::string seconds_text(double seconds, int decimals = 2) {
  std::ostringstream text;
  text.setf(std::ios::fixed);
  text.precision(decimals);
  text << seconds << " s";
  return text.str();
}

double seconds_of(std::int64_t ticks, share::Rational base) {
  return static_cast<double>(ticks) * static_cast<double>(base.num) / static_cast<double>(base.den);
}

// Where a file for standard output waits: TMPDIR, or /tmp when it is unset
// or empty. A TMPDIR that is not a folder is the user's to mend.
Result<std::filesystem::path> temporary_folder() {
  const char* named = std::getenv("TMPDIR");
  const std::filesystem::path folder = named != nullptr && *named != '\0' ? named : "/tmp";
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    return Error{"cannot write to standard output: TMPDIR '" + folder.string() +
                 "' is not a folder"};
  }
  return folder;
}

// Copies the file made for standard output there. A write that fails is
// the stream's to report, once, with its reason (view/descriptor_output.h).
Status copy_to(const std::string& path, std::ostream& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error{"cannot write to standard output: cannot read back the file made for it"};
  out << in.rdbuf();
  out.flush();
  return {};
}

// A failed write's message before its reason: standard output is made in a
// file in TMPDIR first, which the message names.
std::string write_failure(const std::string& shown_as, const std::filesystem::path& where) {
  if (shown_as != "-") return "cannot write " + view::quoted(shown_as);
  return "cannot write to standard output: TMPDIR '" + where.parent_path().string() +
         "' cannot hold the file it is made in";
}

// Encodes the scheduled frames of `bytes` into a replacing file for `where`.
struct Encoded {
  std::unique_ptr<ReplacingFile> output;
  Status status;
};

Encoded encode(std::span<const std::uint8_t> bytes, std::string_view path,
               const share::Schedule& schedule, EncodeSettings settings,
               const std::filesystem::path& where, const Streams& streams) {
  Encoded result;
  settings.write_failure = write_failure(settings.shown_as, where);
  auto created = ReplacingFile::create(where.string(), Links::follow);
  if (!created) {
    result.status = Error{settings.write_failure + ": " + created.error().reason(),
                          Cause::cannot_write, settings.shown_as};
    return result;
  }
  result.output = std::move(*created);
  settings.time_base = schedule.time_base;
  settings.last_duration = schedule.frames.empty() ? 0 : schedule.frames.back().duration;
  auto made = make_encoder(settings, *result.output);
  if (!made) {
    result.status = made.error();
    return result;
  }
  std::unique_ptr<FrameEncoder> encoder = std::move(*made);
  if (encoder->wants_survey()) {
    Progress progress(streams.progress, "export: palette", schedule.frames.size());
    std::size_t done = 0;
    const Status surveyed =
        play_schedule(bytes, path, schedule,
                      [&](const anim::FrameImage& frame, const share::ShownFrame&, bool repeats) {
                        encoder->survey(frame, repeats);
                        progress.update(++done);
                        return true;
                      });
    if (!surveyed) {
      result.status = surveyed;
      return result;
    }
  }
  Status encoded;
  {
    Progress progress(streams.progress, "export", schedule.frames.size());
    std::size_t done = 0;
    const Status walked = play_schedule(
        bytes, path, schedule,
        [&](const anim::FrameImage& frame, const share::ShownFrame& shown, bool repeats) {
          encoded = encoder->add(frame, shown, repeats);
          progress.update(++done);
          return encoded.ok();
        });
    if (encoded && !walked) encoded = walked;
  }
  if (encoded) encoded = encoder->finish();
  if (!encoded) result.status = encoded.error();
  // Whatever the encoder wrote through its own descriptor reaches the disk.
  OutputStatus written = result.output->status();
  if (encoded && written) written = result.output->close();
  // A write that failed is the file's to name, in place of what the
  // encoder made of it.
  if (!written) {
    result.status = Error{settings.write_failure + ": " + written.error().reason(),
                          Cause::cannot_write, settings.shown_as};
  }
  return result;
}

// Refuses an OUT that is the animation itself or a folder; else empty.
std::optional<std::string> refused_target(const ExportOptions& options) {
  if (options.out == "-") return std::nullopt;
  const std::filesystem::path target(options.out);
  std::error_code ignored;
  if (std::filesystem::equivalent(options.file, target, ignored)) {
    return "cannot write '" + options.out + "': it is the animation itself";
  }
  if (std::filesystem::is_directory(target, ignored)) {
    return "cannot write '" + options.out + "': it is a folder";
  }
  return std::nullopt;
}

// The whole file is checked while its frames are encoded, on a thread of
// its own when one can be started and its picture fits beside the
// encoder's (work_memory.h): the output stays in a fresh file until the
// check has passed. A larger picture is checked first, alone.
class FileCheck {
 public:
  FileCheck(std::span<const std::uint8_t> bytes, bool beside) : bytes_(bytes) {
    if (!beside) {
      checked_ = survey();
      return;
    }
    try {
      checking_ = std::async(std::launch::async, [this] { return survey(); });
    } catch (const std::system_error&) {
      // No thread to be had: the check runs after the encoding instead.
    }
  }

  // Checked first and found damaged.
  bool found_damaged() const { return checked_ && checked_->fault; }

  Survey result() {
    if (checked_) return *checked_;
    if (checking_.valid()) return checking_.get();
    return survey();
  }

 private:
  Survey survey() const {
    Progress silent(nullptr, "check", 0);
    return survey_frames(bytes_, silent);
  }

  std::span<const std::uint8_t> bytes_;
  std::optional<Survey> checked_;
  std::future<Survey> checking_;
};

// Puts the encoded file where it goes: copied to standard output, or in
// place of OUT with a line that says what it holds. Returns the exit status.
int deliver(Encoded& encoded, const ExportOptions& options, const share::Schedule& schedule,
            const EncodeSettings& settings, const Streams& streams) {
  if (options.out == "-") {
    if (Status copied = copy_to(encoded.output->path_to_open(), streams.out); !copied) {
      return report(streams, copied.error());
    }
    return kExitOk;
  }
  if (Status committed = commit_output(*encoded.output, options.out); !committed) {
    return report(streams, committed.error());
  }
  const Size out = settings.stretch.value_or(
      Size{settings.width * settings.scale, settings.height * settings.scale});
  const bool video = share::needs_even_sides(settings.format);
  streams.out << "wrote " << options.out << ": " << share::format_name(settings.format) << ", "
              << schedule.frames.size() << (schedule.frames.size() == 1 ? " frame" : " frames")
              << ", " << (video ? padded_side(out.width) : out.width) << " x "
              << (video ? padded_side(out.height) : out.height);
  if (settings.sample_aspect != share::Rational{1, 1}) {
    streams.out << " (pixels " << settings.sample_aspect.num << ":" << settings.sample_aspect.den
                << ", shown 4:3)";
  }
  streams.out << ", " << seconds_text(seconds_of(schedule.total(), schedule.time_base)) << "\n";
  return kExitOk;
}

}  // namespace

int run_export(const ExportOptions& options, const Streams& streams) {
  const share::ExportFormat format = *options.format;
  const bool to_stdout = options.out == "-";
  if (const auto refused = refused_target(options)) return failure(streams, *refused);

  const auto file = read_whole_file(std::filesystem::path(options.file));
  if (!file) return report(streams, file.error());
  const anim::HeaderRead read = anim::read_header(*file);
  if (read.fault) return report(streams, header_error(options.file, *file, *read.fault));
  const anim::AnimationHeader& header = read.header;
  const share::Rational period = share::frame_period(header.speed, options.fps);
  if (!options.fps) {
    if (auto refusal = share::speed_refusal(format, header.speed, "--fps")) {
      return failure(streams, *refusal);
    }
  }
  // A family file without a ring frame holds one frame less than expected,
  // and all of its frames are held: the same schedule.
  share::Schedule schedule =
      share::plan_schedule(format, share::frames_held(header.frames_expected()), period);
  if (options.fps) {
    if (auto refusal = share::length_refusal(format, schedule)) {
      return report_usage(streams, "export", *refusal);
    }
  } else if (auto refusal = share::speed_length_refusal(format, schedule, header.speed, "--fps")) {
    return failure(streams, *refusal);
  }
  std::filesystem::path where(options.out);
  if (to_stdout) {
    const auto folder = temporary_folder();
    if (!folder) return report(streams, folder.error());
    where = *folder / "zoetra-export";
  }
  EncodeSettings settings;
  settings.format = format;
  settings.period = period;
  settings.width = header.width;
  settings.height = header.height;
  settings.scale = options.scale;
  // Videos store the shape of their pixels; the other formats are drawn at it.
  if (const share::Rational pixel =
          share::pixel_aspect(header.width, header.height, options.aspect);
      pixel != share::Rational{1, 1}) {
    if (format == share::ExportFormat::mp4 || format == share::ExportFormat::webm) {
      settings.sample_aspect = pixel;
    } else {
      settings.stretch =
          share::shown_size(header.width, header.height, options.aspect, options.scale);
    }
  }
  settings.quality = options.quality.value_or(default_quality(format));
  settings.shown_as = to_stdout ? "-" : options.out;
  // A picture the format cannot hold, or the address space, is refused
  // before any work.
  const Size out =
      settings.stretch.value_or(Size{header.width * options.scale, header.height * options.scale});
  if (auto refusal = share::size_refusal(format, out.width, out.height)) {
    return failure(streams, "cannot write '" + settings.shown_as + "': " + *refusal);
  }
  const std::uint64_t need = export_need(header, format, options.scale, settings.stretch);
  std::string picture = picture_text(header);
  if (settings.stretch) {
    picture += " shown at " + std::to_string(out.width) + " x " + std::to_string(out.height);
  } else if (options.scale > 1) {
    picture += " at --scale " + std::to_string(options.scale);
  }
  if (auto refusal =
          room_refusal(need, picture, "for " + std::string(share::format_name(format)))) {
    return report(streams, Error{"cannot write '" + settings.shown_as + "': " + *refusal,
                                 Cause::out_of_memory});
  }
  const auto even =
      share::even_sides_note(format, header.width * options.scale, header.height * options.scale);
  if (even) print_line(streams.err, "note: " + *even);
  if (auto slowed = share::slowed_note(format, schedule, period)) {
    print_line(streams.err, "note: " + *slowed);
  }
  FileCheck check(*file, helpers_that_fit(1, picture_bytes(header), need) > 0);
  // A file found damaged first is encoded once, as far as it is sound.
  Encoded encoded;
  if (!check.found_damaged()) {
    encoded = encode(*file, options.file, schedule, settings, where, streams);
  }

  const Survey survey = check.result();
  if (survey.fault) {
    encoded = {};  // what was made of a damaged file goes
    const auto usable =
        usable_frames(survey, options.file, options.salvage, "exporting", streams.err);
    if (!usable) return report(streams, usable.error());
    const bool complete = survey.frames_good == survey.frames_in_file;
    schedule =
        share::plan_schedule(format, share::frames_held(survey.frames_good, complete), period);
    encoded = encode(*file, options.file, schedule, settings, where, streams);
  }
  if (!encoded.status) return report(streams, encoded.status.error());
  return deliver(encoded, options, schedule, settings, streams);
}

}  // namespace zoetra::view
