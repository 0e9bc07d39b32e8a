#include "driver/batch.h"

#include <algorithm>
#include <array>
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
#include "driver/frame_list.h"
#include "driver/machine.h"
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
};

// Reads and draws the picture `name` onto `canvas`.
LoadStatus draw_step_picture(Run& run, const std::string& name, FrameCanvas& canvas) {
  int error = 0;
  const std::optional<LoadStatus> drawn =
      draw_picture_file(run.source.open(name, error), run.buffer, draw_options(run.options),
                        [&](std::span<const std::uint8_t>) -> FrameCanvas* { return &canvas; });
  return drawn.value_or(LoadStatus::ok);
}

// Loads the picture of `step` into its current canvas. The key frame names
// its file before the load, a delta frame only after it has loaded.
LoadStatus load_step(Run& run, const FrameStep& step) {
  const std::string& name = run.pictures[step.entry];
  if (step.kind == FrameKind::key) run.console.reading(name);
  const LoadStatus status = draw_step_picture(run, name, run.canvases[step.current]);
  if (failed(status)) return status;
  if (step.kind != FrameKind::key) run.console.reading(name);
  run.console.compressing();
  return LoadStatus::ok;
}

LoadStatus encode_step(Run& run, const FrameStep& step) {
  const FrameCanvas& current = run.canvases[step.current];
  if (step.kind == FrameKind::key) {
    anim::encode_key_frame(current, run.frame);
  } else {
    anim::encode_delta_frame(run.canvases[step.previous], current, run.frame);
  }
  return run.writer.append(run.frame) ? LoadStatus::ok : LoadStatus::cannot_write;
}

// The plain loop: load, encode and write each frame in turn, from `first` on.
LoadStatus write_frames_plain(Run& run, const std::vector<FrameStep>& steps,
                              std::size_t first = 0) {
  for (std::size_t i = first; i < steps.size(); ++i) {
    const FrameStep& step = steps[i];
    if (const LoadStatus loaded = load_step(run, step); failed(loaded)) return loaded;
    if (const LoadStatus written = encode_step(run, step); failed(written)) return written;
  }
  return LoadStatus::ok;
}

}  // namespace

std::optional<RunError> run_batch(const Options& options, Console& console, Machine& machine) {
  console.banner();

  auto planned = make_run_plan(options);
  if (auto* error = std::get_if<FatalError>(&planned)) return *error;
  RunPlan& plan = std::get<RunPlan>(planned);
  const std::unique_ptr<AnimationFile> output = machine.create_output(plan.output);
  if (!output) return FatalError{cannot_create_message(options.output_name)};
  // Counted with the output left out and after every protection; the output
  // is created first so that its message keeps its place before this one.
  if (plan.pictures.size() > kMaxFrames) return FatalError{std::string(kTooManyFiles)};
  std::vector<std::string>& pictures = plan.pictures;
  // With nothing found, entry 0 is the empty name, and its load reports it.
  if (pictures.empty()) pictures.emplace_back();

  anim::AnimationWriter writer(*output, static_cast<std::uint16_t>(options.speed));
  const std::vector<FrameStep> steps = frame_sequence(pictures.size(), options.ping_pong);
  const unsigned workers = pipeline_workers(options.dither, machine.free_processors());
  PipelineEnd end = PlainTakeover{};
  if (workers > 0) {
    end = write_frames_pipelined(pictures, steps, draw_options(options), console, writer, workers,
                                 machine);
  }
  LoadStatus status = LoadStatus::ok;
  if (auto* takeover = std::get_if<PlainTakeover>(&end)) {
    CanvasPair canvases(std::move(takeover->canvases));
    Run run{options, console, pictures, canvases, writer, machine, {}, {}};
    status = write_frames_plain(run, steps, takeover->step);
  } else {
    status = std::get<LoadStatus>(end);
  }
  if (failed(status)) return LoadFailure{status};
  if (!writer.finish()) return LoadFailure{LoadStatus::cannot_write};
  if (!output->commit()) return LoadFailure{LoadStatus::cannot_write};
  return std::nullopt;
}

namespace {

template <typename... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

std::optional<RunError> run_pictures(std::vector<std::string> names, const Options& options,
                                     PictureSource& pictures, Console& console,
                                     anim::OutputStream& output) {
  console.banner();
  if (names.size() > kMaxFrames) return FatalError{std::string(kTooManyFiles)};
  sort_frame_list(names);
  // As after a search that finds nothing: entry 0 is the empty name, and its
  // load reports it.
  if (names.empty()) names.emplace_back();

  anim::AnimationWriter writer(output, static_cast<std::uint16_t>(options.speed));
  CanvasPair canvases;
  Run run{options, console, names, canvases, writer, pictures, {}, {}};
  const std::vector<FrameStep> steps = frame_sequence(names.size(), options.ping_pong);
  if (const LoadStatus status = write_frames_plain(run, steps); failed(status)) {
    return LoadFailure{status};
  }
  if (!writer.finish()) return LoadFailure{LoadStatus::cannot_write};
  return std::nullopt;
}

void report(Console& console, const RunError& error) {
  std::visit(Overloaded{
                 [&](const FatalError& fatal) {
                   console.banner();
                   console.print(fatal.message);
                   console.print("\n");
                 },
                 [&](const LoadFailure& load) { console.print(load_status_message(load.status)); },
             },
             error);
}

}  // namespace zoetra::driver
