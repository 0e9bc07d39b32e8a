// The batch run: from the options record to a finished animation file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "driver/console.h"
#include "driver/options.h"
#include "driver/run_end.h"

namespace zoetra::driver {

// How the frames are written. `plain` handles one frame after the other on
// the calling thread; `pipelined` overlaps reading, encoding and writing on
// several threads (driver/pipeline.h); `automatic` is `pipelined` unless the
// machine has a single processor, and falls back to `plain` when no thread
// can be started. All give the same file and output.
enum class RunMode { automatic, plain, pipelined };

// Prints the banner, makes the run's plan (driver/run_plan.h), creates the
// output file (driver/output_file.h), checks the number of pictures and
// writes every frame of the sequence with its progress lines. Empty after a
// finished run, whose animation then stands under the output name;
// otherwise why it stopped, with every file closed and the output name
// holding what it held before.
std::optional<RunError> run_batch(const Options& options, Console& console,
                                  RunMode mode = RunMode::automatic);

}  // namespace zoetra::driver
