// Running a built program from a test and collecting how it ended: what it
// printed, its exit status or the signal that ended it. A program that hangs
// is ended at a time limit, so the test fails instead of hanging too. A
// started program can also be watched while it runs: its console read up to
// a text, a signal sent, then waited for.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace zoetra::testing {

// Sanitizer reports end a child with this status instead of 1, which the
// programs use for every ordinary failure.
inline constexpr int kSanitizerExit = 86;

// Where standard output goes (unless to a file or a terminal).
enum class StandardOutput {
  captured,  // a pipe the test reads, into `Outcome::out`
  closed,    // descriptor 1 closed before the program starts
  broken,    // a pipe whose reading end is already closed: every write fails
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
  StandardOutput console = StandardOutput::captured;
  // What the console pipe holds, in bytes; 0: the system's default. With a
  // small pipe a program whose console is not read soon waits in its writes.
  int pipe_size = 0;
  // Largest file the program may write; a write beyond it fails (SIGXFSZ is
  // ignored), as when the disk is full.
  std::optional<std::uint64_t> file_size_limit{};
  // A descriptor of the test's that the program gets under the same number,
  // even when marked close-on-exec (say the writing end of a pipe a server
  // reports on); -1: none. Not one of the standard three.
  int shared_fd = -1;
  // A terminal the program gets as its controlling one, without any standard
  // stream on it (tests/support/device_tap.h); -1: none.
  int controlling_terminal = -1;
  bool ignore_hangup = false;      // SIGHUP ignored, as nohup starts a program
  std::uint64_t memory_limit = 0;  // address space in bytes; 0: as inherited
  // Run on this many of the processors the test may use, the first ones
  // (an affinity mask, as taskset sets); 0: on all of them.
  int processors = 0;
  // Further limits, each set soft and hard: {RLIMIT_NOFILE, 5}, say.
  std::vector<std::pair<int, std::uint64_t>> limits{};
  // Run as this user id, its group the same number and no other groups:
  // for a test run as root that needs permissions to hold. No account need
  // exist for it.
  std::optional<uid_t> user{};
  std::chrono::seconds time_limit{120};  // enough for any run, even sanitized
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

// A running program. Its console is read only when the test asks, so a
// program that writes more than the pipe holds waits until then. The
// destructor kills and reaps a program that was not waited for.
class StartedProgram {
 public:
  ~StartedProgram();
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;

  pid_t pid() const { return pid_; }
  // Reads the console until it has shown `text`; false when it ended first.
  bool read_until(std::string_view text);
  // Reads the console to its end and waits for the program; once only.
  Outcome wait();
  // As wait(), but gives up after `patience`, leaving the program running
  // (nothing returned); it may be waited for again.
  std::optional<Outcome> wait_for(std::chrono::milliseconds patience);
  // What the program has written to standard error so far.
  std::string err_so_far() const;
  // The files the program holds open now, as the system names them: a file
  // made without a name shows as its folder, "/#" and a number, then
  // " (deleted)".
  std::vector<std::string> open_files() const;

 private:
  explicit StartedProgram(const Program& program);
  friend StartedProgram start_program(const Program& program);
  bool read_some();
  void read_to_end();
  Outcome finish(int status);  // reaped with this wait status

  ScratchDir logs_;  // standard input and error
  bool read_err_ = true;
  pid_t pid_ = -1;
  int console_ = -1;  // the pipe's reading end or the terminal's own side
  bool reaped_ = false;
  std::string out_;
};

// Whether `program` is writing a new file in `folder` the way a replacing
// file does: unnamed, or under the one hidden name there that starts with
// `hidden_prefix`. Empty when it is; otherwise what was found instead.
std::string writes_beside(const StartedProgram& program, const std::filesystem::path& folder,
                          std::string_view hidden_prefix);

StartedProgram start_program(const Program& program);
// start_program(program).wait()
Outcome run_program(const Program& program);

}  // namespace zoetra::testing
