// The run's plan: the options turned, once and before anything is written,
// into the output as found on disk and the frame list, with every check that
// keeps a file from being destroyed already made: an output named like a
// picture, an existing output that is neither empty nor an animation (an
// input picture under another spelling among them), and one that cannot be
// written in place, are refused before the pictures are looked for.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "driver/error.h"
#include "driver/options.h"

namespace zoetra::driver {

// Where the animation goes.
struct OutputTarget {
  enum class Kind {
    new_file,  // nothing there yet (or nothing that could be examined)
    replace,   // an empty file or an earlier animation, replaced when the run has finished
    device,    // a character device, written directly as it takes it
  };
  Kind kind = Kind::new_file;
  // The output's folder as found on disk and its name, symbolic links
  // followed: the file that ends up holding the animation.
  std::string path;
};

struct RunPlan {
  OutputTarget output;
  // The frame list: the picture names, sorted, the output left out. Its length is checked against
  // the limit only after the output has been created, so that a run's messages come in their usual
  // order.
  std::vector<std::string> pictures;
};

// The directory that `pattern`'s folder stands for: the folder as typed when
// `typed_folder` is the same text in other case (so a folder that exists as
// typed wins), otherwise the pattern's own.
std::string folder_as_typed(std::string_view pattern, std::string_view typed_folder);

Result<RunPlan> make_run_plan(const Options& options);

// True when two or more of the arguments that are not options name existing
// pictures (by their .TGA or .PNG ending, in any case): an unquoted wildcard
// that the shell expanded where one pattern belongs.
bool looks_shell_expanded(std::span<const std::string_view> arguments);

}  // namespace zoetra::driver
