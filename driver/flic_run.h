// The run that writes a member of the FLIC family (--format=flc or fli):
// the pictures read as 8-bit colour at the member's size (or drawn on the
// 15-bit canvas for a 15-bit FLC of 640 x 480), their colours reduced to a
// palette, and the frames written by the FLIC writer (anim/flic_writer.h).
//
// With --palette=clip a first pass over the pictures surveys their colours
// in bounded memory and one palette is chosen for the clip; the second pass
// maps and writes. Every check that can refuse the run (a palette file, the
// frame count, the output) is made before the output is created; a run
// that ends early leaves the output name holding what it held before.
#pragma once

#include "driver/console.h"
#include "driver/error.h"
#include "driver/machine.h"
#include "driver/options.h"

namespace zoetra::driver {

// The most frames an FLC or FLI holds, /pp's included.
inline constexpr std::size_t kMaxFlicFrames = 65535;

// After the banner: the whole run of an FLC or FLI.
Result<void> run_flic(const Options& options, Console& console, Machine& machine);

// The closing line: "Wrote MOVIE.FLC, an 8-bit FLC: 21 frames, 1,234 bytes,
// 1.34 s at 67 ms a frame." (the frames in the file, the ring frame
// included); an FLI gives its stored rate, "at 5/70 s a frame (71 ms)".
std::string flic_closing_line(std::string_view output_name, const Options& options,
                              std::size_t frames, std::uint32_t stored_speed, std::uint64_t bytes);

// The warning of an output extension that names another member, or empty.
std::string extension_warning(std::string_view output_name, Format format);

}  // namespace zoetra::driver
