/*
 * Forks and executes a program with its output sent to files in a temporary folder, then turns the
 * wait status and those files into an Outcome. When a hook is given and tracing works, the child
 * stops itself before the exec, and the parent steps it from system call to system call until the
 * hook is done or the child ends. Either way the child is reaped once, by the tracing loop or by
 * the plain wait after it. Setup failures in the child show up as exit status 127.
 */
#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__x86_64__)
#include <sys/user.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zoetra::robustness {

namespace {

namespace fs = std::filesystem;

// No run of a few small pictures takes this long, even sanitized; a hang ends
// with SIGALRM (the alarm survives the exec).
constexpr unsigned kTimeLimitSeconds = 120;

// A file that can't be opened reads as an empty string, the same as an empty one.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Keeps options the caller has already set and appends after a colon: "a=1" becomes
// "a=1:exitcode=86", while an unset variable gets no leading colon. It runs in the child, so the
// test's own environment stays as it was.
void add_option(const char* variable, const char* option) {
  std::string value = std::getenv(variable) ? std::getenv(variable) : "";
  if (!value.empty()) value += ':';
  value += option;
  setenv(variable, value.c_str(), 1);
}

// In the child: never returns.
[[noreturn]] void start_child(const fs::path& program, const std::vector<std::string>& args,
                              const fs::path& folder, const fs::path& out, const fs::path& err,
                              bool traced) {
  const int in_fd = ::open("/dev/null", O_RDONLY);
  // The logs are opened before the chdir, so their paths resolve from the parent's folder. A
  // relative program path, in contrast, resolves from the new folder, because execv comes later.
  const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in_fd < 0 || out_fd < 0 || err_fd < 0 || ::dup2(in_fd, 0) < 0 || ::dup2(out_fd, 1) < 0 ||
      ::dup2(err_fd, 2) < 0 || ::chdir(folder.c_str()) != 0) {
    _exit(127);
  }
  // The number must equal kSanitizerExit, which describe() compares with.
  add_option("ASAN_OPTIONS", "exitcode=86");
  add_option("UBSAN_OPTIONS", "exitcode=86");
  ::alarm(kTimeLimitSeconds);
  if (traced) {
    // Stopping right after asking to be traced gives the parent a moment to set its options before
    // the exec.
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(127);
    ::raise(SIGSTOP);
  }
  std::vector<char*> argv;
  std::string name = program.string();
  argv.push_back(name.data());
  // execv wants mutable pointers, so these copies and name own the characters and must stay
  // untouched until the call.
  std::vector<std::string> copies(args);
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(name.c_str(), argv.data());
  // Reached only if execv failed; the parent sees an ordinary exit with status 127.
  _exit(127);
}

#if defined(__x86_64__)
// Reads a word at a time, at most 512 words or 4096 bytes. If a read fails or the limit is
// reached, the text so far is returned.
std::string read_child_string(pid_t pid, unsigned long long address) {
  std::string text;
  for (int words = 0; words < 512; ++words) {
    // The word is the return value, so -1 can be real data. Only errno, cleared beforehand, tells
    // a failure apart.
    errno = 0;
    const long word =
        ::ptrace(PTRACE_PEEKDATA, pid, address + 8ull * static_cast<unsigned>(words), nullptr);
    if (errno != 0) break;
    char bytes[sizeof word];
    std::memcpy(bytes, &word, sizeof word);
    for (const char c : bytes) {
      if (c == '\0') return text;
      text += c;
    }
  }
  return text;
}

// Follows the child's system calls, runs the hook whenever it is about to
// open the hooked name, and lets it go on untraced once the hook is done. True when the child
// ended meanwhile, its wait status in `status`.
bool trace_until_open(pid_t pid, const OpenHook& hook, int& status) {
  // The first stop is the child's own SIGSTOP. If the child ended instead, its status has been
  // collected here and must not be waited for again.
  if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return true;
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
           PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
  int deliver = 0;
  while (::ptrace(PTRACE_SYSCALL, pid, nullptr, deliver) == 0) {
    deliver = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return true;
    const int stop = WSTOPSIG(status);
    // TRACESYSGOOD sets the 0x80 bit on system call stops, which separates them from a plain
    // SIGTRAP such as the exec stop; that one is swallowed below.
    if (stop == (SIGTRAP | 0x80)) {
      user_regs_struct regs{};
      ::ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
      // On entry the kernel has put -ENOSYS in rax.
      const bool entering = static_cast<long long>(regs.rax) == -ENOSYS;
      // Stays 0 for other calls. The path is the second argument of openat but the first of open.
      unsigned long long path = 0;
      if (regs.orig_rax == SYS_openat) path = regs.rsi;
      if (regs.orig_rax == SYS_open) path = regs.rdi;
      if (entering && path != 0 && fs::path(read_child_string(pid, path)).filename() == hook.name) {
        // The child is held at the entry to the call, so whatever the action changes on disk is
        // what the open will find. Returning false keeps the hook armed for the next open of that
        // name.
        if (hook.action()) {
          ::ptrace(PTRACE_DETACH, pid, nullptr, 0);
          return false;
        }
      }
    } else if (stop != SIGTRAP) {
      deliver = stop;  // an ordinary signal: pass it on
    }
  }
  // The child can no longer be resumed; run_program still has to collect its status.
  return false;
}
#endif

}  // namespace

bool hook_supported() {
#if defined(__x86_64__)
  // Tracing may be forbidden (a container's policy): try it once.
  static const bool supported = [] {
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
      if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(1);
      ::raise(SIGSTOP);
      _exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Without WUNTRACED, waitpid reports a stop only for a traced child, so a stop proves that
    // tracing works. A refused child has exited and is already reaped.
    const bool stopped = WIFSTOPPED(status);
    if (stopped) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    return stopped;
  }();
  return supported;
#else
  return false;
#endif
}

std::string Outcome::describe() const {
  std::ostringstream text;
  if (exited) {
    text << "exit status " << status;
    if (status == kSanitizerExit) text << " (a sanitizer report)";
  } else {
    text << "signal " << signal << (signal == SIGALRM ? " (time limit)" : "");
  }
  text << "\n--- stdout ---\n" << out << "\n--- stderr ---\n" << err;
  return text.str();
}

Outcome run_program(const fs::path& program, const std::vector<std::string>& args,
                    const fs::path& folder, const OpenHook* hook) {
  // Removed on return, so both logs must be read before then.
  const TempFolder logs;
  const fs::path out = logs.path() / "stdout";
  const fs::path err = logs.path() / "stderr";
  // Where tracing is impossible the hook is silently dropped and the program runs unwatched, so
  // callers should ask hook_supported first.
  const bool traced = hook != nullptr && hook_supported();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) start_child(program, args, folder, out, err, traced);

  int status = 0;
  bool ended = false;
#if defined(__x86_64__)
  if (traced) ended = trace_until_open(pid, *hook, status);
#endif
  // Retries only when a signal interrupted the wait, and is skipped if tracing already reaped the
  // child.
  while (!ended && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  Outcome outcome;
  outcome.exited = WIFEXITED(status);
  outcome.status = outcome.exited ? WEXITSTATUS(status) : -1;
  outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  outcome.out = read_all(out);
  outcome.err = read_all(err);
  return outcome;
}

}  // namespace zoetra::robustness
