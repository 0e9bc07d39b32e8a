// Shared fixtures for the zoetra-view tests: animation files made in memory,
// a scratch folder, commands run against string streams.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "anim/frame_image.h"
#include "common/canvas.h"
#include "tests/support/png_file.h"
#include "tests/support/scratch_dir.h"

namespace zoetra::view::testing {

// Whether this build of zoetra-view has export (its encoding libraries were
// found when it was built).
inline constexpr bool kExportBuilt = ZOETRA_HAVE_EXPORT;

std::unique_ptr<FrameCanvas> blank_canvas();

// The canvas as the reader shows one of our own frames.
anim::FrameImage picture_of(const FrameCanvas& canvas);

using zoetra::testing::Png;
using zoetra::testing::read_file;
using zoetra::testing::read_png;
using zoetra::testing::ScratchDir;
using zoetra::testing::write_file;

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
  std::string progress;
};

// Runs a command as the program would, with progress captured when asked.
RunResult run(const std::vector<std::string>& args, bool with_progress = false);

// The kinds column of each row of info's frame table in `info`.
std::vector<std::string> chunk_kinds_column(const std::string& info);

}  // namespace zoetra::view::testing
