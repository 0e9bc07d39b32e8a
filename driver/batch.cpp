#include "driver/batch.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "anim/format.h"
#include "anim/frame_sequence.h"
#include "anim/writer.h"
#include "common/canvas.h"
#include "driver/console.h"
#include "driver/flic_run.h"
#include "driver/frame_list.h"
#include "driver/machine.h"
#include "driver/output_file.h"
#include "driver/picture_file.h"
#include "driver/pipeline.h"
#include "driver/read_buffer.h"
#include "driver/run_plan.h"
#include "picture/picture.h"
#include "targa/targa.h"

namespace zoetra::driver {

using anim::CanvasId;
using anim::frame_sequence;
using anim::FrameKind;
using anim::FrameStep;

namespace {

// The first bytes of a picture, for the note on its failure; none when it
// cannot be opened again.
std::vector<std::uint8_t> head_of(PictureSource& source, const std::string& name) {
  const Result<std::unique_ptr<PictureFile>> file = source.open(name);
  if (!file) return {};
  std::vector<std::uint8_t> head(64);
  std::size_t got = 0;
  if (failed(read_fully(**file, head, got))) got = 0;
  head.resize(got);
  return head;
}

// The warning of a frame order that numbers of different widths upset,
// printed before the frames; empty when there is none.
std::string order_warning(const std::vector<std::string>& pictures, const Options& options,
                          Console& console) {
  if (options.sort_by_number) return {};
  const auto slip = number_order_slip(pictures);
  if (!slip) return {};
  std::string warning =
      number_order_warning(*slip, option_names(options.wording).sort_by_number) + "\n";
  console.error(warning);
  return warning;
}

// What a finished run prints: its closing line, then again the order
// warning, which the progress lines have scrolled away.
void report_finished(Console& console, const std::string& closing, const std::string& warning) {
  console.progress(closing + "\n");
  if (!warning.empty()) console.progress_warning(warning);
}

// The note of a pattern that matched nothing; when it took the default
// .TGA, it says so if PNG pictures match the pattern instead.
std::string nothing_found(const Options& options) {
  const std::string pattern = folder_as_typed(options.input_pattern, options.input_folder);
  std::size_t png = 0;
  std::string png_pattern;
  if (upper_case_copy(pattern).ends_with(kInputExtension)) {
    png_pattern = pattern.substr(0, pattern.size() - kInputExtension.size()).append(kPngExtension);
    png = find_frame_list(png_pattern).size();
  }
  return nothing_found_note(pattern, png, png_pattern, options.default_input_extension);
}

// The fault that ended the run, with what the run knows and the fault does
// not: a pattern that matched nothing, a picture refused for its size, the
// output's name and how far writing it got.
Error run_failure(Error error, bool found_none, const Options& options, PictureSource& source,
                  const CountingStream& counted) {
  if (error.cause == Cause::write) {
    error.path = options.output_name;
    error.offset = counted.size();
    return error;
  }
  if (error.cause != Cause::load) return error;
  if (found_none) {
    Error none = load_error(error.status);
    if (!options.input_pattern.empty()) none.note = nothing_found(options);
    return none;
  }
  // The Targa reader says when it refused a picture for its size; another
  // reader gives only the status, and the header is looked at.
  const bool for_size =
      error.refusal == targa::Cause::too_large ||
      (error.refusal == targa::Cause::none && error.status == LoadStatus::unknown_type);
  if (!for_size) return error;
  const std::vector<std::uint8_t> head = head_of(source, error.path);
  error.note =
      picture::size_note(head, error.path, draw_options(options), option_names(options.wording).fit)
          .value_or("");
  return error;
}

// The two frame canvases, 1.2 MB together, so on the heap; a canvas not
// handed over starts black.
class CanvasPair {
 public:
  explicit CanvasPair(std::array<std::unique_ptr<FrameCanvas>, 2> canvases = {})
      : canvases_(std::move(canvases)) {
    for (auto& canvas : canvases_) {
      if (!canvas) canvas = std::make_unique<FrameCanvas>();
    }
  }
  FrameCanvas& operator[](CanvasId id) { return *canvases_[id == CanvasId::a ? 0 : 1]; }

 private:
  std::array<std::unique_ptr<FrameCanvas>, 2> canvases_;
};

struct Run {
  const Options& options;
  Console& console;
  const std::vector<std::string>& pictures;
  CanvasPair& canvases;
  anim::AnimationWriter& writer;
  PictureSource& source;
  ReadBuffer buffer;
  anim::EncodedFrame frame;
  // The warning of a picture cut to the canvas, shown once after its
  // progress line: whether it has been, and the one to show.
  bool warned_of_crop = false;
  std::optional<std::string> crop;
};

// Reads and draws the picture `name` onto `canvas`; its fault names it.
Result<void> draw_step_picture(Run& run, const std::string& name, FrameCanvas& canvas) {
  Result<std::unique_ptr<PictureFile>> file = run.source.open(name);
  if (!file) return file.error();
  const picture::DrawOptions options = draw_options(run.options);
  const picture::Drawn drawn =
      draw_picture_file(std::move(*file), run.buffer, options,
                        [&](std::span<const std::uint8_t> head) -> FrameCanvas* {
                          if (!run.warned_of_crop) {
                            run.crop = picture::crop_warning(head, options,
                                                             option_names(run.options.wording).fit);
                          }
                          return &canvas;
                        })
          .value_or(picture::Drawn{});
  if (failed(drawn)) return load_error(drawn.status, name, drawn.refusal);
  return {};
}

// Loads the picture of `step` into its current canvas. The key frame names
// its file before the load, a delta frame once it has loaded or failed.
Result<void> load_step(Run& run, const FrameStep& step) {
  const std::string& name = run.pictures[step.entry];
  if (step.kind == FrameKind::key) run.console.reading(name);
  if (Result<void> drawn = draw_step_picture(run, name, run.canvases[step.current]); !drawn) {
    // Every picture that fails is named before its message.
    run.console.failed_picture(name, step.kind == FrameKind::key);
    return drawn;
  }
  if (step.kind != FrameKind::key) run.console.reading(name);
  run.console.compressing();
  if (run.crop) {
    run.console.error(*run.crop + "\n");
    run.crop.reset();
    run.warned_of_crop = true;
  }
  return {};
}

Result<void> encode_step(Run& run, const FrameStep& step) {
  const FrameCanvas& current = run.canvases[step.current];
  const anim::WriteResult encoded =
      step.kind == FrameKind::key
          ? anim::encode_key_frame(current, run.frame)
          : anim::encode_delta_frame(run.canvases[step.previous], current, run.frame);
  if (!encoded) return write_error(encoded.error());
  if (const anim::WriteResult appended = run.writer.append(run.frame); !appended) {
    return write_error(appended.error());
  }
  return {};
}

// The plain loop: load, encode and write each frame in turn, from `first` on.
Result<void> write_frames_plain(Run& run, const std::vector<FrameStep>& steps,
                                std::size_t first = 0) {
  for (std::size_t i = first; i < steps.size(); ++i) {
    const FrameStep& step = steps[i];
    if (Result<void> loaded = load_step(run, step); !loaded) return loaded;
    if (Result<void> written = encode_step(run, step); !written) return written;
  }
  return {};
}

// Writes every frame of `steps`: through the pipeline where processors are
// free, by the plain loop from where the pipeline leaves off (or from the
// start).
Result<void> write_frames(const std::vector<std::string>& pictures,
                          const std::vector<FrameStep>& steps, const Options& options,
                          Console& console, anim::AnimationWriter& writer, Machine& machine) {
  const unsigned workers = pipeline_workers(options.dither, machine.free_processors());
  PlainTakeover takeover;
  if (workers > 0) {
    PipelineEnd end = write_frames_pipelined(pictures, steps, draw_options(options), console,
                                             writer, workers, machine);
    if (!end) return end.error();
    if (!*end) return {};
    takeover = std::move(**end);
  }
  CanvasPair canvases(std::move(takeover.canvases));
  Run run{options, console, pictures, canvases, writer, machine, {}, {}, takeover.warned_of_crop,
          {}};
  return write_frames_plain(run, steps, takeover.step);
}

}  // namespace

Result<void> run_batch(const Options& options, Console& console, Machine& machine) {
  console.banner();
  if (const std::string warning = extension_warning(
          folder_as_typed(options.output_name, options.output_folder), options.format);
      !warning.empty()) {
    console.error(warning);
  }
  if (options.format != Format::zoetra) return run_flic(options, console, machine);

  auto planned = make_run_plan(options);
  if (!planned) return planned.error();
  RunPlan& plan = *planned;
  // The folder as typed, the name as made.
  const std::string shown = folder_as_typed(options.output_name, options.output_folder);
  Result<std::unique_ptr<AnimationFile>> created = create_output_file(machine, plan.output, shown);
  if (!created) return created.error();
  const std::unique_ptr<AnimationFile> output = std::move(*created);
  // Counted with the output left out and after every protection; the output
  // is created first so that its message keeps its place before this one.
  if (plan.pictures.size() > kMaxFrames) return Error{.cause = Cause::too_many_files};
  std::vector<std::string>& pictures = plan.pictures;
  const std::string warning = order_warning(pictures, options, console);
  // With nothing found, entry 0 is the empty name, and its load reports it.
  const bool found_none = pictures.empty();
  if (found_none) pictures.emplace_back();

  CountingStream counted(*output);
  anim::AnimationWriter writer(counted, static_cast<std::uint16_t>(options.speed));
  const std::vector<FrameStep> steps = frame_sequence(pictures.size(), options.ping_pong);
  if (Result<void> written = write_frames(pictures, steps, options, console, writer, machine);
      !written) {
    return run_failure(written.error(), found_none, options, machine, counted);
  }
  if (const anim::WriteResult finished = writer.finish(); !finished) {
    return run_failure(write_error(finished.error()), found_none, options, machine, counted);
  }
  if (!output->commit()) {
    return write_error(anim::WriteCause::stream_failed, options.output_name, counted.size());
  }
  report_finished(console, closing_line(shown, writer.header(), counted.size()), warning);
  return {};
}

std::string nothing_found_note(std::string_view pattern, std::size_t png_matches,
                               std::string_view png_pattern, bool default_extension) {
  if (png_matches == 0) return joined("(no file matches ", pattern, ")");
  const std::string count = std::to_string(png_matches);
  return joined("(no file matches ", pattern, "; ", count,
                png_matches == 1 ? " PNG picture matches " : " PNG pictures match ", png_pattern,
                default_extension ? ": add .png)" : ")");
}

std::string closing_line(std::string_view output_name, const anim::FileHeader& header,
                         std::uint64_t bytes) {
  // 1234567 as 1,234,567.
  const auto grouped = [](std::uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
      if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
      out.push_back(digits[i]);
    }
    return out;
  };
  const std::uint64_t milliseconds = std::uint64_t{header.frame_count} * header.speed;
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%llu.%02llu",
                static_cast<unsigned long long>(milliseconds / 1000),
                static_cast<unsigned long long>(milliseconds % 1000 / 10));
  // Appended piece by piece, not added up: GCC 12 -Wrestrict.
  std::string line = "Wrote ";
  line.append(output_name);
  line.append(": ");
  line.append(grouped(header.frame_count + 1u));
  line.append(" frames, ");
  line.append(grouped(bytes));
  // Speed 0 asks for no wait, which players do not take literally.
  if (header.speed == 0) return line.append(" bytes, speed 0: players show 60 frames a second.");
  line.append(" bytes, ");
  line.append(seconds);
  line.append(" s at ");
  line.append(std::to_string(header.speed));
  line.append(" ms a frame.");
  return line;
}

Result<void> run_pictures(std::vector<std::string> names, const Options& options,
                          PictureSource& pictures, Console& console, anim::OutputStream& output) {
  console.banner();
  if (names.size() > kMaxFrames) return Error{.cause = Cause::too_many_files};
  sort_frame_list(names, options.sort_by_number);
  const std::string warning = order_warning(names, options, console);
  // As after a search that finds nothing: entry 0 is the empty name, and its
  // load reports it.
  const bool found_none = names.empty();
  if (found_none) names.emplace_back();

  CountingStream counted(output);
  anim::AnimationWriter writer(counted, static_cast<std::uint16_t>(options.speed));
  CanvasPair canvases;
  Run run{options, console, names, canvases, writer, pictures, {}, {}, false, {}};
  const std::vector<FrameStep> steps = frame_sequence(names.size(), options.ping_pong);
  if (Result<void> written = write_frames_plain(run, steps); !written) {
    return run_failure(written.error(), found_none, options, pictures, counted);
  }
  if (const anim::WriteResult finished = writer.finish(); !finished) {
    return run_failure(write_error(finished.error()), found_none, options, pictures, counted);
  }
  // A file without a name (the page's) says nothing of itself.
  if (!options.output_name.empty()) {
    report_finished(console, closing_line(options.output_name, writer.header(), counted.size()),
                    warning);
  }
  return {};
}

}  // namespace zoetra::driver
