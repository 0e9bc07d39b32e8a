// The batch run: from the options record to a finished animation file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "anim/writer.h"
#include "common/load_status.h"
#include "driver/console.h"
#include "driver/options.h"
#include "driver/read_buffer.h"
#include "driver/run_end.h"

namespace zoetra::driver {

// How the frames are written. `plain` handles one frame after the other on
// the calling thread; `pipelined` overlaps reading, encoding and writing on
// several threads (driver/pipeline.h), with as many decoding threads as it
// ever uses whatever the machine; `automatic` is `pipelined` with threads
// for the processors the process may use, or `plain` on a single one. Where
// threads, descriptors or memory run short, `plain` takes over. All give the
// same file and output.
enum class RunMode { automatic, plain, pipelined };

// Prints the banner, makes the run's plan (driver/run_plan.h), creates the
// output file (driver/output_file.h), checks the number of pictures and
// writes every frame of the sequence with its progress lines. Empty after a
// finished run, whose animation then stands under the output name;
// otherwise why it stopped, with every file closed and the output name
// holding what it held before.
std::optional<RunError> run_batch(const Options& options, Console& console,
                                  RunMode mode = RunMode::automatic);

// Reads the bytes of the picture an entry of the frame list names into
// `bytes` (reused from picture to picture): a file on disk for the program,
// a picture handed over in memory elsewhere. cannot_open when there is none.
using PictureReader = std::function<LoadStatus(const std::string& name, ReadBuffer& bytes)>;

// A run over pictures given by name rather than found by a pattern: the
// banner, the frame list in the program's order (more than kMaxFrames names
// refused as the search refuses them), then the plain loop with pictures from
// `read` and the file on `output`. Console text and file are those of
// run_batch for the same pictures, but that the closing line needs an
// output name in the options.
std::optional<RunError> run_pictures(std::vector<std::string> names, const Options& options,
                                     const PictureReader& read, Console& console,
                                     anim::OutputStream& output);

// The line a finished run ends with: "Wrote MOVIE.FLI: 121 frames, 1,234,567
// bytes, 8.04 s at 67 ms a frame." (the frames in the file, the closing one
// included; the time of one round, the speed for each frame after the key
// frame).
std::string closing_line(std::string_view output_name, const anim::FileHeader& header,
                         std::uint64_t bytes);

// The line after "Can't open file." when the pattern matched nothing.
std::string nothing_found_note(std::string_view pattern);

// What main() prints for an early end.
void report(Console& console, const RunError& error);

}  // namespace zoetra::driver
