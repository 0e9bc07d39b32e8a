#include "view/export.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <utility>

#include "anim/reader.h"
#include "view/animation_file.h"
#include "view/export_encoders.h"
#include "view/file_io.h"
#include "view/progress.h"

namespace zoetra::view {

namespace {

int failure(const Console& console, std::string message) {
  return report(console, Error{std::move(message)});
}

// How far a file decodes: the frames before its first fault, if any.
struct Survey {
  std::size_t frames_in_file = 0;
  std::size_t frames_good = 0;
  std::optional<anim::ReadFault> fault;
};

Survey survey_file(std::span<const std::uint8_t> bytes, FrameCanvas& canvas, Progress& progress) {
  Survey survey;
  anim::AnimationReader reader(bytes);
  survey.fault = reader.read_header();
  survey.frames_in_file = reader.frames_total();
  if (survey.fault) return survey;
  while (!reader.at_end()) {
    if (auto fault = reader.next_frame(canvas)) {
      survey.fault = std::move(fault);
      return survey;
    }
    survey.frames_good = reader.frames_read();
    progress.update(survey.frames_good);
  }
  survey.fault = reader.finish();
  return survey;
}

// Decodes the file from the start and hands each scheduled frame over.
template <typename Visit>
void play_schedule(std::span<const std::uint8_t> bytes, const Schedule& schedule,
                   FrameCanvas& canvas, Visit&& visit) {
  anim::AnimationReader reader(bytes);
  if (reader.read_header()) return;  // checked before
  std::size_t next = 0;
  while (next < schedule.frames.size()) {
    const std::size_t index = reader.frames_read();
    if (reader.next_frame(canvas)) return;  // beyond what is held
    while (next < schedule.frames.size() && schedule.frames[next].frame == index) {
      if (!visit(canvas, schedule.frames[next])) return;
      ++next;
    }
  }
}

std::string seconds_text(const Schedule& schedule) {
  const double seconds = static_cast<double>(schedule.total()) *
                         static_cast<double>(schedule.time_base.num) /
                         static_cast<double>(schedule.time_base.den);
  std::ostringstream text;
  text.setf(std::ios::fixed);
  text.precision(2);
  text << seconds << " s";
  return text.str();
}

Status copy_to(const std::filesystem::path& path, std::ostream& out) {
  std::ifstream in(path, std::ios::binary);
  out << in.rdbuf();
  out.flush();
  if (!in || !out) return Error{"cannot write to standard output"};
  return {};
}

}  // namespace

bool export_built() {
  return true;
}

int run_export(const ExportOptions& options, const Console& console) {
  const ExportFormat format = *options.format;
  const bool to_stdout = options.out == "-";
  const std::filesystem::path target(options.out);
  if (!to_stdout) {
    std::error_code ignored;
    if (std::filesystem::equivalent(options.file, target, ignored)) {
      return failure(console, "cannot write '" + options.out + "': it is the animation itself");
    }
    if (std::filesystem::is_directory(target, ignored)) {
      return failure(console, "cannot write '" + options.out + "': it is a folder");
    }
  }

  const auto file = read_whole_file(std::filesystem::path(options.file));
  if (!file) return report(console, file.error());
  auto canvas = std::make_unique<FrameCanvas>();
  Survey survey;
  {
    Progress progress(console.progress, "check", 0);
    survey = survey_file(*file, *canvas, progress);
  }
  bool complete = true;
  if (survey.fault) {
    const Error fault = fault_error(options.file, *survey.fault);
    if (!options.salvage || survey.frames_good == 0) return report(console, fault);
    complete = survey.frames_good == survey.frames_in_file;
    console.err << "zoetra-view: " << fault.message << "; exporting the " << survey.frames_good
                << (survey.frames_good == 1 ? " frame" : " frames") << " before the fault\n";
  }
  const std::size_t held =
      frames_held(complete ? survey.frames_in_file : survey.frames_good, complete);

  anim::AnimationReader header_reader(*file);
  header_reader.read_header();
  const Rational period = frame_period(header_reader.header().speed, options.fps);
  const Schedule schedule = plan_schedule(format, held, period);

  NewFile output;
  const std::filesystem::path where =
      to_stdout ? std::filesystem::temp_directory_path() / "zoetra-export" : target;
  if (Status created = output.create(where); !created) return report(console, created.error());

  // Messages name the output, not the fresh file that holds it until done.
  const auto named = [&](std::string message) {
    if (const auto at = message.find(output.path().string()); at != std::string::npos) {
      message.replace(at, output.path().string().size(), to_stdout ? "-" : options.out);
    }
    return message;
  };
  EncodeSettings settings;
  settings.format = format;
  settings.time_base = schedule.time_base;
  settings.period = period;
  settings.last_duration = schedule.frames.empty() ? 0 : schedule.frames.back().duration;
  settings.scale = options.scale;
  settings.quality = options.quality.value_or(default_quality(format));
  auto made = make_encoder(settings, output.path());
  if (!made) return failure(console, named(made.error().message));
  std::unique_ptr<FrameEncoder> encoder = std::move(*made);
  Status encoded;

  if (encoder->wants_survey()) {
    Progress progress(console.progress, "export: palette", schedule.frames.size());
    std::size_t done = 0;
    play_schedule(*file, schedule, *canvas, [&](const FrameCanvas& frame, const ShownFrame&) {
      encoder->survey(frame);
      progress.update(++done);
      return true;
    });
  }
  {
    Progress progress(console.progress, "export", schedule.frames.size());
    std::size_t done = 0;
    play_schedule(*file, schedule, *canvas, [&](const FrameCanvas& frame, const ShownFrame& shown) {
      encoded = encoder->add(frame, shown);
      progress.update(++done);
      return encoded.ok();
    });
  }
  if (encoded) encoded = encoder->finish();
  encoder.reset();
  if (!encoded) return failure(console, named(encoded.error().message));
  if (to_stdout) {
    if (Status copied = copy_to(output.path(), console.out); !copied) {
      return report(console, copied.error());
    }
    return kExitOk;
  }
  if (Status committed = output.commit(); !committed) return report(console, committed.error());
  console.out << "wrote " << options.out << ": " << format_name(format) << ", "
              << schedule.frames.size() << (schedule.frames.size() == 1 ? " frame" : " frames")
              << ", " << kCanvasWidth * options.scale << " x " << kCanvasHeight * options.scale
              << ", " << seconds_text(schedule) << "\n";
  return kExitOk;
}

}  // namespace zoetra::view
