#include "view/export.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <system_error>
#include <utility>

#include "anim/frame_image.h"
#include "anim/reader.h"
#include "common/workers.h"
#include "palette/palette_file.h"
#include "share/file_kind.h"
#include "view/animation_file.h"
#include "view/clip_reader.h"
#include "view/export_encoders.h"
#include "view/file_io.h"
#include "view/progress.h"

namespace zoetra::view {

namespace {

int failure(const Streams& streams, std::string message) {
  return report(streams, Error{std::move(message)});
}

// Decodes the file from the start and hands each scheduled frame over. A
// fault before the last scheduled frame ends it with the reader's message.
template <typename Visit>
Status play_schedule(std::span<const std::uint8_t> bytes, std::string_view path,
                     const share::Schedule& schedule, Visit&& visit) {
  std::size_t next = 0;
  if (schedule.frames.empty()) return {};
  const anim::WalkResult walked = anim::walk_animation(
      bytes, [&](const anim::FrameImage& picture, const anim::FrameInfo& info) {
        bool same = next > 0 && changes_nothing(info);
        while (next < schedule.frames.size() && schedule.frames[next].frame == info.index) {
          if (!visit(picture, schedule.frames[next], same)) return false;
          same = true;  // a frame shown again
          ++next;
        }
        return next < schedule.frames.size();
      });
  if (!walked.status && next < schedule.frames.size()) {
    return fault_error(path, walked.status.error());
  }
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
  // Null when create_output() failed, so `status` is to be looked at first.
  std::unique_ptr<ReplacingFile> output;
  Status status;
};

// Hands each frame of the schedule over in order, the frame it shows and
// when, and whether it shows the picture shown before; the visit's false
// ends it.
using FrameVisit =
    std::function<bool(const anim::FrameImage&, const share::ShownFrame&, bool same)>;
using Player = std::function<Status(const share::Schedule&, const FrameVisit&)>;

// The frames of an animation file in memory.
Player file_player(std::span<const std::uint8_t> bytes, std::string_view path) {
  return [bytes, path](const share::Schedule& schedule, const FrameVisit& visit) {
    return play_schedule(bytes, path, schedule, visit);
  };
}

// The frames of a GIF or a video, decoded again each time.
Player clip_player(ClipReader& reader) {
  return [&reader](const share::Schedule& schedule, const FrameVisit& visit) {
    std::size_t next = 0;
    if (schedule.frames.empty()) return Status{};
    return reader.each_frame([&](const anim::FrameImage& frame, std::size_t index) {
      for (bool same = false; next < schedule.frames.size() && schedule.frames[next].frame == index;
           same = true) {
        if (!visit(frame, schedule.frames[next], same)) return false;
        ++next;
      }
      return next < schedule.frames.size();
    });
  };
}

Encoded encode(const Player& play, const share::Schedule& schedule, EncodeSettings settings,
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
        play(schedule, [&](const anim::FrameImage& frame, const share::ShownFrame&, bool same) {
          if (!same) encoder->survey(frame);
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
    const Status walked = play(
        schedule, [&](const anim::FrameImage& frame, const share::ShownFrame& shown, bool same) {
          // A picture shown again costs the encoder next to nothing.
          encoded = same ? encoder->repeat(frame, shown) : encoder->add(frame, shown);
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

// Where the encoder writes: OUT, or for standard output a file in TMPDIR.
Result<std::filesystem::path> output_path(const ExportOptions& options) {
  if (options.out != "-") return std::filesystem::path(options.out);
  const auto folder = temporary_folder();
  if (!folder) return folder.error();
  return *folder / "zoetra-export";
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

// Says on the error stream that a video pads its picture of `width` x
// `height` to even sides, when it does.
// The whole file is checked while its frames are encoded, on a thread of
// its own when one can be started: the output stays in a fresh file until
// the check has passed.
class FileCheck {
 public:
  // Beside, or first: a large picture's walk would hold a second picture
  // beside the encoder's.
  FileCheck(std::span<const std::uint8_t> bytes, bool beside) : bytes_(bytes) {
    if (!beside) {
      Progress silent(nullptr, "check", 0);
      first_ = survey_frames(bytes, silent);
      return;
    }
    try {
      checking_ = std::async(std::launch::async, [bytes] {
        Progress silent(nullptr, "check", 0);
        return survey_frames(bytes, silent);
      });
    } catch (const std::system_error&) {
      // No thread to be had: the check runs after the encoding instead.
    }
  }

  Survey result() {
    if (first_) return *first_;
    if (checking_.valid()) return checking_.get();
    Progress silent(nullptr, "check", 0);
    return survey_frames(bytes_, silent);
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::future<Survey> checking_;
  std::optional<Survey> first_;
};

// The size of a FLIC member's frames.
Size flic_frame_size(const EncodeSettings& settings) {
  share::FlicExportSettings flic;
  flic.format = settings.format;
  flic.width = settings.stretch ? settings.stretch->width : settings.width;
  flic.height = settings.stretch ? settings.stretch->height : settings.height;
  flic.scale = settings.stretch ? 1 : settings.scale;
  return share::flic_size(flic);
}

// The frames a FLIC member's schedule writes, the ring frame apart.
std::size_t frames_written(const share::Schedule& schedule) {
  std::size_t written = 0;
  for (const share::ShownFrame& frame : schedule.frames) {
    written += static_cast<std::size_t>(frame.duration / std::max<std::int64_t>(schedule.step, 1));
  }
  return written;
}

// A FLIC member's own choices: its palette (a file's read now, before
// anything is written), the frames it can hold; then the notes on its times
// and size.
Status settle_flic(const ExportOptions& options, const share::Schedule& schedule,
                   EncodeSettings& settings, const Streams& streams) {
  settings.depth = options.depth.value_or(8);
  settings.dither = options.dither;
  settings.step = schedule.step;
  if (options.palette == "clip") {
    settings.palette = share::PaletteWay::clip;
  } else if (options.palette == "frame") {
    settings.palette = share::PaletteWay::frame;
  } else if (!options.palette.empty()) {
    auto read = palette::read_palette_file(options.palette);
    if (!read) return Error{"cannot use the palette: " + read.error().message()};
    settings.palette = share::PaletteWay::file;
    settings.file_palette = read->palette;
  }
  const Size size = flic_frame_size(settings);
  const std::string name(share::format_name(settings.format));
  if (const std::size_t written = frames_written(schedule); written > share::kMostFlicFrames) {
    return Error{"the " + name + " would hold " + std::to_string(written) +
                     " frames, more than the 65535 it can: give --fps to export fewer",
                 Cause::usage};
  }
  if (auto note = share::flic_timing_note(settings.format, schedule)) {
    print_line(streams.err, "note: " + *note);
  }
  if (size.width > 4096 || size.height > 4096) {
    print_line(streams.err, "note: the frames are " + std::to_string(size.width) + " x " +
                                std::to_string(size.height) +
                                ": FFmpeg and the players built on it read no side over 4096");
  }
  return {};
}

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
  if (share::is_flic(settings.format)) {
    const Size size = flic_frame_size(settings);
    const std::size_t written = frames_written(schedule);
    streams.out << "wrote " << options.out << ": " << share::format_name(settings.format)
                << (settings.depth == 15 ? " (15-bit)" : "") << ", " << written
                << (written == 1 ? " frame" : " frames")
                << (settings.format == share::ExportFormat::zoetra ? " and the closing frame"
                                                                   : " and the ring frame")
                << ", " << size.width << " x " << size.height << ", "
                << seconds_text(seconds_of(schedule.total(), schedule.time_base)) << " at "
                << share::flic_step_text(settings.format, schedule.step) << " a frame\n";
    return kExitOk;
  }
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

// What the encoder is asked for, from the command line and the header.
EncodeSettings settle_settings(const ExportOptions& options, const anim::AnimationHeader& header,
                               share::Rational period) {
  const share::ExportFormat format = *options.format;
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
  settings.shown_as = options.out == "-" ? "-" : options.out;
  return settings;
}

// "1.35 GB", or "216 MB" below a gigabyte.
std::string memory_text(double bytes) {
  constexpr double kMiB = 1 << 20;
  if (bytes < 1024 * kMiB) return std::to_string(static_cast<std::int64_t>(bytes / kMiB)) + " MB";
  return share::decimal_text(
             share::reduced({static_cast<std::int64_t>(bytes / kMiB / 1024 * 100 + 0.5), 100})) +
         " GB";
}

// Refuses, before any work, a picture larger than the format holds, and one
// whose encoding needs more memory than the process may have: the address
// space a limit leaves (ulimit -v), or else the machine's memory.
Status picture_room(const EncodeSettings& settings) {
  const Size out = settings.stretch.value_or(
      Size{settings.width * settings.scale, settings.height * settings.scale});
  const bool video = share::needs_even_sides(settings.format);
  const std::int64_t width = video ? padded_side(out.width) : out.width;
  const std::int64_t height = video ? padded_side(out.height) : out.height;
  const std::string cannot = "cannot write " + view::quoted(settings.shown_as) + ": ";
  if (auto refusal = share::picture_refusal(settings.format, width, height)) {
    return Error{cannot + *refusal};
  }
  const double need = encoder_bytes_a_pixel(settings.format) * static_cast<double>(width * height);
  if (need == 0) return {};
  std::string where = "of address space left (ulimit -v)";
  std::optional<std::size_t> room = address_space_left();
  if (!room) {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page <= 0) return {};
    room = static_cast<std::size_t>(pages) * static_cast<std::size_t>(page);
    where = "of memory on this machine";
  }
  if (need <= static_cast<double>(*room)) return {};
  const auto per_pixel =
      static_cast<std::int64_t>(encoder_bytes_a_pixel(settings.format) * 10 + 0.5);  // tenths
  return Error{cannot + std::to_string(width) + " x " + std::to_string(height) + " pixels in " +
                   std::string(share::format_name(settings.format)) + " need about " +
                   memory_text(need) + " (" + share::decimal_text(share::reduced({per_pixel, 10})) +
                   " bytes a pixel), more than the " + memory_text(static_cast<double>(*room)) +
                   " " + where,
               Cause::out_of_memory};
}

// The first bytes of FILE when they begin a GIF or a video; nothing for any
// other file, or one that is not a plain file (whose bytes are the
// animation reader's to take).
std::optional<std::vector<std::uint8_t>> clip_head(const std::string& file) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> head(64);
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  const auto kind = share::file_kind(head);
  if (!kind || (*kind != share::FileKind::gif && !share::is_video(*kind))) return std::nullopt;
  return head;
}

// A GIF or a video to a FLIC member, its frames and times through FFmpeg;
// to any other format it is refused as every command refuses it.
int run_clip_export(const ExportOptions& options, std::span<const std::uint8_t> head,
                    const Streams& streams) {
  const share::ExportFormat format = *options.format;
  if (!share::is_flic(format)) {
    const auto read = anim::read_header(head);
    return report(streams, header_error(options.file, head, read.error()));
  }
  auto reader = ClipReader::open(options.file, options.file);
  if (!reader) return report(streams, reader.error());
  const auto times = (*reader)->times();
  if (!times) return report(streams, times.error());
  const share::Schedule schedule =
      share::timed_schedule(format, times->starts, times->end, times->base, options.fps);
  const auto where = output_path(options);
  if (!where) return report(streams, where.error());

  EncodeSettings settings;
  settings.format = format;
  settings.period = {schedule.step * schedule.time_base.num, schedule.time_base.den};
  settings.width = (*reader)->width();
  settings.height = (*reader)->height();
  settings.scale = options.scale;
  if (share::pixel_aspect(settings.width, settings.height, options.aspect) !=
      share::Rational{1, 1}) {
    settings.stretch =
        share::shown_size(settings.width, settings.height, options.aspect, options.scale);
  }
  if (Status ready = settle_flic(options, schedule, settings, streams); !ready) {
    return report(streams, ready.error());
  }
  settings.shown_as = options.out;
  Encoded encoded = encode(clip_player(**reader), schedule, settings, *where, streams);
  if (!encoded.status) return report(streams, encoded.status.error());
  return deliver(encoded, options, schedule, settings, streams);
}

}  // namespace

int run_export(const ExportOptions& options, const Streams& streams) {
  const share::ExportFormat format = *options.format;
  if (const auto refused = refused_target(options)) return failure(streams, *refused);
  if (const auto head = clip_head(options.file)) return run_clip_export(options, *head, streams);

  const auto file = read_whole_file(std::filesystem::path(options.file));
  if (!file) return report(streams, file.error());
  const auto read = anim::read_header(*file);
  if (!read) return report(streams, header_error(options.file, *file, read.error()));
  const anim::AnimationHeader& header = *read;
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
  EncodeSettings settings = settle_settings(options, header, period);
  if (Status room = picture_room(settings); !room) return report(streams, room.error());
  const auto where = output_path(options);
  if (!where) return report(streams, where.error());
  const auto even =
      share::even_sides_note(format, header.width * options.scale, header.height * options.scale);
  if (even) print_line(streams.err, "note: " + *even);
  if (auto slowed = share::slowed_note(format, schedule, period)) {
    print_line(streams.err, "note: " + *slowed);
  }
  if (share::is_flic(format)) {
    settings.indexed = header.image_kind() == anim::ImageKind::indexed;
    if (Status ready = settle_flic(options, schedule, settings, streams); !ready) {
      return report(streams, ready.error());
    }
  }
  constexpr std::int64_t kBesidePixels = std::int64_t{32} << 20;
  FileCheck check(*file, std::int64_t{header.width} * header.height <= kBesidePixels);
  Encoded encoded = encode(file_player(*file, options.file), schedule, settings, *where, streams);

  const Survey survey = check.result();
  if (!survey.status) {
    encoded = {};  // what was made of a damaged file goes
    const auto usable =
        usable_frames(survey, options.file, options.salvage, "exporting", streams.err);
    if (!usable) return report(streams, usable.error());
    const bool complete = survey.frames_good == survey.frames_in_file;
    schedule =
        share::plan_schedule(format, share::frames_held(survey.frames_good, complete), period);
    encoded = encode(file_player(*file, options.file), schedule, settings, *where, streams);
  }
  if (!encoded.status) return report(streams, encoded.status.error());
  return deliver(encoded, options, schedule, settings, streams);
}

}  // namespace zoetra::view
