/*
 * Runs a program as a child of the test and gathers what it printed and how it ended. The
 * StartedProgram constructor checks the request, prepares the streams and forks; the child
 * connects them, applies the settings in a fixed order and executes the program, giving status 127
 * when a checked step fails. The parent reads the console through a pipe or terminal into out_,
 * while standard error goes to a scratch file unless a terminal carries both. wait() or wait_for()
 * reaps the child once and builds the Outcome; the destructor kills a child that was not reaped.
 */
#include "tests/support/program.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(ZOETRA_HAVE_TERMINALS)
#include <pty.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "tests/support/scratch_dir.h"

namespace zoetra::testing {

namespace {

namespace fs = std::filesystem;

// Keeps options already set: "a=1" becomes "a=1:exitcode=86". It runs in the child, so the test's
// own environment stays as it was.
void add_option(const char* variable, const char* option) {
  std::string value = std::getenv(variable) ? std::getenv(variable) : "";
  if (!value.empty()) value += ':';
  value += option;
  ::setenv(variable, value.c_str(), 1);
}

// Where the child's standard streams go.
struct Streams {
  fs::path in;
  fs::path err;
  int out = -1;       // the console pipe's writing end, when there is one
  int terminal = -1;  // the terminal's child side, when on one
};

bool redirect(const fs::path& path, int flags, int fd) {
  const int opened = ::open(path.c_str(), flags, 0644);
  return opened >= 0 && ::dup2(opened, fd) >= 0 && ::close(opened) == 0;
}

bool connect(const Program& program, const Streams& streams) {
  // Only a session leader without a terminal can take one as its controlling terminal, so setsid
  // comes first.
  if (streams.terminal >= 0) {
    return ::setsid() >= 0 && ::ioctl(streams.terminal, TIOCSCTTY, 0) == 0 &&
           ::dup2(streams.terminal, 0) >= 0 && ::dup2(streams.terminal, 1) >= 0 &&
           ::dup2(streams.terminal, 2) >= 0;
  }
  if (!redirect(program.input ? streams.in : fs::path("/dev/null"), O_RDONLY, 0) ||
      !redirect(streams.err, O_WRONLY | O_CREAT | O_TRUNC, 2)) {
    return false;
  }
  if (program.output_file) return redirect(*program.output_file, O_WRONLY | O_CREAT | O_TRUNC, 1);
  if (program.console == StandardOutput::closed) return ::close(1) == 0 || errno == EBADF;
  // The copy made by dup2 does not carry close-on-exec, so descriptor 1 survives the exec while
  // the pipe's original ends close.
  return ::dup2(streams.out, 1) >= 0;
}

// In the child: never returns.
[[noreturn]] void start_child(const Program& program, const Streams& streams) {
  if (!connect(program, streams)) _exit(127);
  if (!program.folder.empty() && ::chdir(program.folder.c_str()) != 0) _exit(127);
  // Set before the test's own environment is applied below, so a test can still replace these
  // options.
  add_option("ASAN_OPTIONS", "exitcode=86");
  add_option("UBSAN_OPTIONS", "exitcode=86");
  // Clears close-on-exec so that the program inherits this descriptor.
  if (program.shared_fd >= 0 && ::fcntl(program.shared_fd, F_SETFD, 0) != 0) _exit(127);
  // The standard streams stay as connected above. A second setsid in one process would fail, which
  // is why the constructor refuses this together with program.terminal.
  if (program.controlling_terminal >= 0 &&
      (::setsid() < 0 || ::ioctl(program.controlling_terminal, TIOCSCTTY, 0) != 0)) {
    _exit(127);
  }
  // Whatever the test runner inherited (a shell's background job has SIGINT
  // and SIGQUIT ignored, a harness may block signals), the program starts
  // as from a terminal; only the test's own settings below change that.
  for (const int signal_number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ, SIGALRM}) {
    ::signal(signal_number, SIG_DFL);
  }
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (program.ignore_hangup) ::signal(SIGHUP, SIG_IGN);
  if (program.file_size_limit) {
    ::signal(SIGXFSZ, SIG_IGN);  // the write fails instead
    // The limit holds for regular files, so it also bounds standard error's file and an output
    // file, but not the console pipe.
    const rlimit limit{*program.file_size_limit, *program.file_size_limit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
  }
  for (const auto& [name, value] : program.environment) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  // A signal that dumps core (SIGQUIT) leaves no core file in a test's folder.
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  // The alarm survives the exec.
  ::alarm(static_cast<unsigned>(program.time_limit.count()));
  if (program.memory_limit != 0) {
    const rlimit limit{program.memory_limit, program.memory_limit};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
  }
  // Takes the first usable processors: from 2, 3 and 5 a count of 2 chooses 2 and 3. A count above
  // what is usable takes them all.
  if (program.processors > 0) {
    cpu_set_t usable;
    if (::sched_getaffinity(0, sizeof usable, &usable) != 0) _exit(127);
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    int taken = 0;
    for (std::size_t cpu = 0; cpu < CPU_SETSIZE && taken < program.processors; ++cpu) {
      if (!CPU_ISSET(cpu, &usable)) continue;
      CPU_SET(cpu, &chosen);
      ++taken;
    }
    if (::sched_setaffinity(0, sizeof chosen, &chosen) != 0) _exit(127);
  }
  for (const auto& [resource, value] : program.limits) {
    // Soft and hard limit are set alike, so an unprivileged program cannot raise its own again.
    const rlimit limit{value, value};
    if (::setrlimit(static_cast<__rlimit_resource_t>(resource), &limit) != 0) _exit(127);
  }
  // The user id goes last, because giving up root also gives up the right to change groups. The
  // group gets the same number as the user, and the exec below already runs with that user's
  // rights.
  if (program.user && (::setgroups(0, nullptr) != 0 ||
                       ::setresgid(*program.user, *program.user, *program.user) != 0 ||
                       ::setresuid(*program.user, *program.user, *program.user) != 0)) {
    _exit(127);
  }
  // execv wants writable strings, so the const arguments are copied; copies must not grow once
  // argv points into it. A relative path is resolved after the chdir above, against
  // program.folder.
  std::string name = program.path.string();
  std::vector<std::string> copies(program.args);
  std::vector<char*> argv;
  // With whole_argv the test's first argument becomes argv[0]; the file executed is program.path
  // either way.
  if (!program.whole_argv) argv.push_back(name.data());
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(name.c_str(), argv.data());
  // Reached only when the exec failed. _exit skips the exit handlers and buffered output inherited
  // from the test, which would otherwise run or be written twice.
  _exit(127);
}

// Goes on after partial writes and interruptions; any other failure ends it silently with the rest
// unwritten.
void write_all(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

bool Outcome::timed_out() const {
  return !exited && signal == SIGALRM;
}

std::string Outcome::describe() const {
  std::ostringstream text;
  if (exited) {
    text << "exit status " << status;
    if (status == kSanitizerExit) text << " (a sanitizer report)";
  } else {
    text << "signal " << signal << (timed_out() ? " (time limit)" : "");
  }
  text << "\n--- stdout ---\n" << out << "\n--- stderr ---\n" << err;
  return text.str();
}

StartedProgram::StartedProgram(const Program& program) : read_err_(!program.terminal) {
  // Each way of directing standard output adds 1, so a terminal with an output file gives 2 and is
  // refused.
  if (int{program.terminal} + int{program.output_file.has_value()} +
          int{program.console != StandardOutput::captured} >
      1) {
    throw std::invalid_argument("standard output goes to one place only");
  }
  if (program.terminal && program.controlling_terminal >= 0) {
    throw std::invalid_argument("one terminal only");
  }
  if (program.shared_fd >= 0 && program.shared_fd <= 2) {
    throw std::invalid_argument("the standard streams are not shared");
  }
  Streams streams{logs_ / "stdin", logs_ / "stderr"};
  // The input is complete on disk before the fork, so the test need not feed it while reading the
  // console.
  if (program.input && !program.terminal) {
    write_file(streams.in, std::span(reinterpret_cast<const std::uint8_t*>(program.input->data()),
                                     program.input->size()));
  }
  if (program.terminal) {
#if defined(ZOETRA_HAVE_TERMINALS)
    if (::openpty(&console_, &streams.terminal, nullptr, nullptr, nullptr) != 0) {
      throw std::runtime_error("openpty failed");
    }
    // Other programs started meanwhile must not hold either side open.
    ::fcntl(console_, F_SETFD, FD_CLOEXEC);
    ::fcntl(streams.terminal, F_SETFD, FD_CLOEXEC);
#else
    throw std::runtime_error("no terminals in this build");
#endif
  } else if (!program.output_file && program.console != StandardOutput::closed) {
    int ends[2] = {-1, -1};
    // Close-on-exec keeps programs started meanwhile from holding the writing end, which would
    // delay the end of this console.
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (program.pipe_size > 0) ::fcntl(ends[1], F_SETPIPE_SZ, program.pipe_size);
    console_ = ends[0];
    streams.out = ends[1];
    // With no reader at all, every write fails at once.
    if (program.console == StandardOutput::broken) ::close(std::exchange(console_, -1));
  }
  pid_ = ::fork();
  if (pid_ == 0) start_child(program, streams);
  // The parent must drop its own copies of the child's side, or reading the console would never
  // reach an end.
  if (streams.out >= 0) ::close(streams.out);
  if (streams.terminal >= 0) ::close(streams.terminal);
  // A destructor does not run for an object whose constructor throws, so the console is closed
  // here.
  if (pid_ < 0) {
    if (console_ >= 0) ::close(console_);
    throw std::runtime_error("fork failed");
  }
  if (program.terminal && program.input) write_all(console_, *program.input);
}

StartedProgram::~StartedProgram() {
  if (console_ >= 0) ::close(console_);
  // A reaped process id may already belong to another process, so only an unreaped child is
  // signalled; waiting afterwards leaves no zombie.
  if (!reaped_) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

// Blocks until bytes arrive and returns true, or closes the console at its end and returns false.
// From then on console_ is -1, which the other methods take as the end.
bool StartedProgram::read_some() {
  if (console_ < 0) return false;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(console_, buffer, sizeof buffer);
    if (n > 0) {
      out_.append(buffer, static_cast<std::size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    // The end of the pipe, or EIO once the terminal's child side is closed.
    ::close(std::exchange(console_, -1));
    return false;
  }
}

void StartedProgram::read_to_end() {
  while (read_some()) {
  }
}

bool StartedProgram::read_until(std::string_view text) {
  // Searches everything gathered so far, so text split between two reads is found, and text that
  // arrived before this call returns at once.
  while (out_.find(text) == std::string::npos) {
    if (!read_some()) return false;
  }
  return true;
}

Outcome StartedProgram::wait() {
  if (reaped_) throw std::logic_error("a program is waited for once");
  int status = 0;
  // Reading comes before waiting: a program blocked on a full pipe would never exit.
  read_to_end();
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  return finish(status);
}

std::optional<Outcome> StartedProgram::wait_for(std::chrono::milliseconds patience) {
  if (reaped_) throw std::logic_error("a program is waited for once");
  const auto until = std::chrono::steady_clock::now() + patience;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // What the program left in the pipe outlives it and is collected here.
      read_to_end();
      return finish(status);
    }
    if (done < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
    // Tested after waitpid, so a patience of 0 still looks once. On nullopt the program runs on
    // and can be waited for again.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds(0)) return std::nullopt;
    // Meanwhile the console is read, so that a program filling it goes on.
    const int slice = static_cast<int>(std::min<std::int64_t>(left.count(), 10));
    pollfd console{console_, POLLIN, 0};
    // poll also reports a hangup; read_some then closes the console, and later rounds sleep
    // instead. With 37 ms left a round waits at most 10, with 4 left at most 4.
    if (console_ >= 0 && ::poll(&console, 1, slice) == 1) {
      read_some();
    } else if (console_ < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(slice));
    }
  }
}

std::string StartedProgram::err_so_far() const {
  return read_err_ ? read_text(logs_ / "stderr") : std::string();
}

std::vector<std::string> StartedProgram::open_files() const {
  std::vector<std::string> files;
  std::error_code ignored;
  const fs::path fds = "/proc/" + std::to_string(pid_) + "/fd";
  for (const auto& entry : fs::directory_iterator(fds, ignored)) {
    // A descriptor closed since the listing gives an empty target and is left out.
    const fs::path target = fs::read_symlink(entry.path(), ignored);
    if (!target.empty()) files.push_back(target.string());
  }
  return files;
}

Outcome StartedProgram::finish(int status) {
  // Bars a second wait and keeps the destructor from signalling the process id.
  reaped_ = true;
  Outcome outcome;
  outcome.exited = WIFEXITED(status);
  outcome.status = outcome.exited ? WEXITSTATUS(status) : -1;
  outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  outcome.out = std::move(out_);
  if (read_err_) outcome.err = read_text(logs_ / "stderr");
  return outcome;
}

// Returns an empty text when the program is writing one new file in the folder, and otherwise what
// was found instead. The file may be a name with the hidden prefix or an open file without a name.
std::string writes_beside(const StartedProgram& program, const fs::path& folder,
                          std::string_view hidden_prefix) {
  std::vector<std::string> hidden;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with(hidden_prefix)) {
      hidden.push_back(entry.path().filename());
    }
  }
  if (hidden.size() == 1) return {};
  if (hidden.size() > 1) return std::to_string(hidden.size()) + " hidden files";
  // Linux shows an unnamed file's descriptor as its resolved folder, "#", a number and "
  // (deleted)", as in "/tmp/x/#47 (deleted)"; hence the canonical folder.
  const std::string unnamed = (fs::canonical(folder) / "#").string();
  std::string seen;
  for (const std::string& file : program.open_files()) {
    if (file.starts_with(unnamed) && file.ends_with(" (deleted)")) return {};
    seen += " " + file;
  }
  return "no new file; open:" + seen;
}

StartedProgram start_program(const Program& program) {
  return StartedProgram(program);
}

Outcome run_program(const Program& program) {
  return start_program(program).wait();
}

}  // namespace zoetra::testing
