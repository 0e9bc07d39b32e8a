// The batch run: from the options record to a finished animation file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "anim/writer.h"
#include "common/load_status.h"
#include "driver/console.h"
#include "driver/error.h"
#include "driver/machine.h"
#include "driver/options.h"

namespace zoetra::driver {

// Prints the banner, makes the run's plan (driver/run_plan.h), creates the
// output file on `machine`, checks the number of pictures and writes every
// frame of the sequence with its progress lines. The frames are handled one
// after the other on the calling thread, or by several threads at once
// (driver/pipeline.h) where the machine has processors free for them; where
// threads, descriptors or memory run short, the plain loop takes over. All
// give the same file and output. Empty after a finished run, whose
// animation then stands under the output name; otherwise why it stopped,
// with every file closed and the output name holding what it held before.
Result<void> run_batch(const Options& options, Console& console, Machine& machine = this_machine());

// A run over pictures given by name rather than found by a pattern: the
// banner, the frame list in the program's order (more than kMaxFrames names
// refused as the search refuses them), then the plain loop with pictures from
// `pictures` and the file on `output`. Console text and file are those of
// run_batch for the same pictures, but that the closing line needs an
// output name in the options.
Result<void> run_pictures(std::vector<std::string> names, const Options& options,
                          PictureSource& pictures, Console& console, anim::OutputStream& output);

// The line a finished run ends with: "Wrote MOVIE.FLI: 121 frames, 1,234,567
// bytes, 8.04 s at 67 ms a frame." (the frames in the file, the closing one
// included; the time of one round, the speed for each frame after the key
// frame); at speed 0, "..., 1,234,567 bytes, speed 0: players show 60
// frames a second.".
std::string closing_line(std::string_view output_name, const anim::FileHeader& header,
                         std::uint64_t bytes);

// The line after "Can't open file." when the pattern matched nothing:
// "(no file matches F*.TGA)", or with PNG pictures that `png_pattern`
// matches, "(no file matches F*.TGA; 120 PNG pictures match F*.PNG: add
// .png)", the advice when the pattern took the default extension.
std::string nothing_found_note(std::string_view pattern, std::size_t png_matches = 0,
                               std::string_view png_pattern = {}, bool default_extension = false);

}  // namespace zoetra::driver
