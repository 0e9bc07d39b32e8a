// Running a built program from a test and collecting how it ended: what it
// printed, its exit status or the signal that ended it. A program that hangs
// is ended at a time limit, so the test fails instead of hanging too.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zoetra::testing {

// Sanitizer reports end a child with this status instead of 1, which the
// programs use for every ordinary failure.
inline constexpr int kSanitizerExit = 86;

// Called just before the program opens a file whose last path component is
// `name`; the open then goes ahead. Once `action` returns true the program
// is no longer watched.
struct OpenHook {
  std::string name;
  std::function<bool()> action;
};

struct Program {
  std::filesystem::path path{};
  std::vector<std::string> args{};
  // `args` is the whole argument vector, its first entry (if any) the name
  // the program sees; otherwise the name is `path`.
  bool whole_argv = false;
  std::filesystem::path folder{};      // the working folder; empty: the test's own
  std::optional<std::string> input{};  // standard input; none: empty
  // Set (or with no value, removed) in the program's environment only.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment{};
  // Standard output into this file rather than captured (a full device, say).
  std::optional<std::filesystem::path> output_file{};
  // All three standard streams on a new terminal; `out` then holds all it
  // showed there, `err` nothing.
  bool terminal = false;
  std::uint64_t memory_limit = 0;        // address space in bytes; 0: as inherited
  std::chrono::seconds time_limit{120};  // enough for any run, even sanitized
  // With a hook the program is traced until the hooked open (x86-64 Linux
  // only; `hook_supported` says whether it can).
  const OpenHook* hook = nullptr;
};

struct Outcome {
  bool exited = false;  // false: ended by a signal (or could not be started)
  int status = -1;      // exit status when `exited`
  int signal = 0;       // the signal otherwise; SIGALRM at the time limit
  std::string out;
  std::string err;

  bool timed_out() const;
  // For failure messages.
  std::string describe() const;
};

Outcome run_program(const Program& program);
bool hook_supported();

}  // namespace zoetra::testing
