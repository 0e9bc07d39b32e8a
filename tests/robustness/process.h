// Running a built program in a folder of its own and collecting how it ended.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace zoetra::robustness {

// Sanitizer reports end a child with this status instead of 1, which the
// programs use for every ordinary failure.
inline constexpr int kSanitizerExit = 86;

struct Outcome {
  bool exited = false;  // false: ended by a signal (or could not be started)
  int status = -1;      // exit status when `exited`
  int signal = 0;       // the signal otherwise; SIGALRM when it ran too long
  std::string out;
  std::string err;

  // For failure messages.
  std::string describe() const;
};

// Called just before the program opens a file whose last path component is
// `name`; the open then goes ahead. Once `action` returns true the program
// is no longer watched.
struct OpenHook {
  std::string name;
  std::function<bool()> action;
};

// Runs `program` with `args` in `folder`, standard input empty, standard
// output and error captured. With a hook, the program is traced until the
// hooked open (x86-64 Linux only; `hook_supported` says whether it can).
Outcome run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                    const std::filesystem::path& folder, const OpenHook* hook = nullptr);
bool hook_supported();

// A fresh folder under the system's temporary folder, removed with everything
// in it when the value goes away.
using TempFolder = zoetra::testing::ScratchDir;

}  // namespace zoetra::robustness
