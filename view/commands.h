// The commands of zoetra-view, kept apart from main() so that tests can run
// them against streams in memory.
//
//   check FILE...                               first fault of each file
//   info FILE                                   header and table of frames
//   extract FILE DIR [--format png|tga]         every frame as a picture
//   sheet FILE OUT.png [--columns N] [--scale K]  thumbnails of all frames
#pragma once

#include <cstddef>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace zoetra::view {

enum ExitStatus : int {
  kExitOk = 0,
  kExitFailure = 1,  // a file is damaged, cannot be read, or output cannot be written
  kExitUsage = 2,    // the command line is wrong
};

struct Console {
  std::ostream& out;  // results
  std::ostream& err;  // error messages
  // Where progress goes; null keeps long work quiet (the program passes a
  // stream only when it is a terminal).
  std::ostream* progress = nullptr;
};

enum class PictureFormat { png, tga };

// "frame0000.png" and on: four digits, more when the frame count needs them.
std::string frame_file_name(std::size_t index, std::size_t frames, PictureFormat format);

// `args` are the program's arguments without its name. Returns the exit status.
int run_view(std::span<const std::string_view> args, const Console& console);

}  // namespace zoetra::view
