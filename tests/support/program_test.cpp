// The test runner of built programs, over the shell: what it passes in and
// what it hands back, and that a hung program ends at the time limit.
#include "tests/support/program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace zoetra::testing {
namespace {

using namespace std::chrono_literals;

// Runs small /bin/sh scripts as child programs and compares the Outcome handed back with what each
// script must produce. The RunProgram tests start and wait in one call; the StartedProgram tests
// hold the child while it runs, so they read the console up to a marker before they signal it,
// which proves the script got that far. The long sleeps are started with exec, so sleep takes over
// the shell's process id and a signal to that id reaches it directly. Time checks of 20 seconds
// then tell a sleep that was ended from one that ran its 30.
Program shell(const std::string& script) {
  return {.path = "/bin/sh", .args = {"-c", script}};
}

TEST(RunProgram, PassesArgumentsInputAndEnvironmentAndReportsTheEnd) {
  ::setenv("ZOETRA_RUNNER_KEPT", "kept", 1);
  ::setenv("ZOETRA_RUNNER_GONE", "still here", 1);
  // An ended-by-signal case expects status -1 and an exited one signal 0, the values Outcome
  // starts with, so the field that does not apply is checked too.
  struct Case {
    const char* name;
    Program program;
    bool exited;
    int status;
    int signal;
    std::string out;
    std::string err;
  };
  // With `sh -c`, the first word after the script becomes $0, so "$@" holds three: printf repeats
  // its format for each and gives "two words|", "|" and "*|".
  Program with_args = shell("printf '%s|' \"$@\"; echo");
  with_args.args.insert(with_args.args.end(), {"runner", "two words", "", "*"});
  Program with_input = shell("tr a-z A-Z; echo done >&2");
  // The length keeps the constructor from stopping at the inner NUL. The 23 bytes are 22 of text
  // and the literal's own terminator, so input and expected output both end in a NUL.
  with_input.input = std::string("line one\nline two\0end\n", 23);
  // `${NAME-unset}` without a colon gives "unset" only for a variable that does not exist; one
  // merely set to empty would print nothing.
  Program with_environment =
      shell("echo \"$ZOETRA_RUNNER_SET|$ZOETRA_RUNNER_KEPT|${ZOETRA_RUNNER_GONE-unset}\"");
  with_environment.environment = {{"ZOETRA_RUNNER_SET", "a b"},
                                  {"ZOETRA_RUNNER_GONE", std::nullopt}};
  // The answer goes to standard error, the only stream left to report on.
  Program closed = shell("if [ -e /dev/fd/1 ]; then echo open >&2; else echo closed >&2; fi");
  closed.console = StandardOutput::closed;
  // The first echo raises SIGPIPE in the shell itself, so the second never runs and standard error
  // stays empty.
  Program broken = shell("echo out; echo not reached >&2");
  broken.console = StandardOutput::broken;
  Program nohup = shell("kill -HUP $$; echo survived");
  nohup.ignore_hangup = true;
  // Opened close-on-exec, as the test's own descriptors should be.
  const ScratchDir dir;
  write_file(dir / "shared", std::vector<std::uint8_t>{'v', 'i', 'a', '\n'});
  const int shared = ::open((dir / "shared").c_str(), O_RDONLY | O_CLOEXEC);
  // Rules out a failed open (-1) as well as the standard three, which shared_fd does not accept.
  ASSERT_GT(shared, 2);
  Program with_shared = shell("cat <&" + std::to_string(shared));
  with_shared.shared_fd = shared;
  // Here shared_fd stays -1, so close-on-exec takes the descriptor away. The braces let
  // 2>/dev/null swallow the shell's complaint about the failed redirection.
  Program not_shared =
      shell("{ cat <&" + std::to_string(shared) + "; } 2>/dev/null || echo closed");
  const Case cases[] = {
      {"arguments as given, none split", with_args, true, 0, 0, "two words||*|\n", ""},
      {"standard input, bytes as given", with_input, true, 0, 0,
       std::string("LINE ONE\nLINE TWO\0END\n", 23), "done\n"},
      {"no input: empty", shell("wc -c"), true, 0, 0, "0\n", ""},
      {"environment set, kept and removed", with_environment, true, 0, 0, "a b|kept|unset\n", ""},
      {"exit status", shell("echo out; echo err >&2; exit 3"), true, 3, 0, "out\n", "err\n"},
      {"ended by a signal", shell("echo before; kill -TERM $$"), false, -1, SIGTERM, "before\n",
       ""},
      {"the whole argument vector, name first",
       {.path = "/bin/sh", .args = {"given-name", "-c", "echo $0"}, .whole_argv = true},
       true,
       0,
       0,
       "given-name\n",
       ""},
      {"a missing program", {.path = "/nonexistent/program"}, true, 127, 0, "", ""},
      {"standard output closed", closed, true, 0, 0, "", "closed\n"},
      {"standard output a pipe nobody reads", broken, false, -1, SIGPIPE, "", ""},
      {"a hangup, ignored as by nohup", nohup, true, 0, 0, "survived\n", ""},
      {"a hangup, not ignored", shell("kill -HUP $$; echo survived"), false, -1, SIGHUP, "", ""},
      {"a descriptor shared under its number", with_shared, true, 0, 0, "via\n", ""},
      {"a descriptor not shared is not there", not_shared, true, 0, 0, "closed\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = run_program(c.program);
    EXPECT_EQ(o.exited, c.exited) << o.describe();
    EXPECT_EQ(o.status, c.status) << o.describe();
    EXPECT_EQ(o.signal, c.signal) << o.describe();
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, c.err);
    EXPECT_FALSE(o.timed_out());
  }
  ::close(shared);
  // Sharing a standard descriptor is refused with an exception instead of an Outcome.
  EXPECT_THROW(run_program({.path = "/bin/true", .shared_fd = 1}), std::invalid_argument);
  // Only the child's environment changed.
  EXPECT_STREQ(std::getenv("ZOETRA_RUNNER_GONE"), "still here");
  EXPECT_EQ(std::getenv("ZOETRA_RUNNER_SET"), nullptr);
  ::unsetenv("ZOETRA_RUNNER_KEPT");
  ::unsetenv("ZOETRA_RUNNER_GONE");
}

TEST(RunProgram, RunsInTheGivenFolderAndWritesOutputToAFileWhenAsked) {
  const ScratchDir dir;
  Program program = shell("pwd; echo err >&2");
  program.folder = dir.path();
  program.output_file = dir / "out.txt";
  const Outcome o = run_program(program);
  EXPECT_TRUE(o.exited && o.status == 0) << o.describe();
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "err\n");
  const auto written = read_file(dir / "out.txt");
  // The shell may print the folder with symbolic links resolved, as when the temporary folder is
  // itself a link, so the canonical path is expected.
  EXPECT_EQ(std::string(written.begin(), written.end()),
            std::filesystem::canonical(dir.path()).string() + "\n");
}

TEST(RunProgram, AFileSizeLimitFailsTheWriteLikeAFullDisk) {
  const ScratchDir dir;
  // The exit status of the writer, then the size of what it wrote.
  Program program = shell("head -c 100 /dev/zero >big 2>/dev/null; echo $?; wc -c <big");
  program.folder = dir.path();
  // Of the 100 bytes head wants to write, 10 fit; the rest fails as an error, not a signal, so
  // head exits with 1 and wc counts 10.
  program.file_size_limit = 10;
  const Outcome o = run_program(program);
  EXPECT_TRUE(o.exited && o.status == 0) << o.describe();
  EXPECT_EQ(o.out, "1\n10\n");
}

TEST(StartedProgram, IsReadWhileItRunsAndEndsAsTheTestSays) {
  using std::chrono::steady_clock;
  // One clock covers all the blocks below, so a single sleep left to run out breaks the limit at
  // the end.
  const auto start = steady_clock::now();
  {
    // A signal once the console has shown a text; standard error as it was then.
    auto started = start_program(shell("echo first; echo note >&2; echo second; exec sleep 30"));
    ASSERT_TRUE(started.read_until("second\n"));
    // The shell writes in order, so once "second" has been shown the note is already there.
    EXPECT_EQ(started.err_so_far(), "note\n");
    // Waiting a while leaves it running.
    EXPECT_EQ(started.wait_for(200ms), std::nullopt);
    // Signal 0 delivers nothing; it only asks whether the process id still exists.
    ASSERT_EQ(::kill(started.pid(), 0), 0);
    ASSERT_EQ(::kill(started.pid(), SIGTERM), 0);
    const Outcome o = started.wait();
    EXPECT_FALSE(o.exited) << o.describe();
    EXPECT_EQ(o.signal, SIGTERM);
    // Text already consumed by read_until() is still part of the final output.
    EXPECT_EQ(o.out, "first\nsecond\n");
    EXPECT_EQ(o.err, "note\n");
    // The first wait() has reaped the child, so either way of waiting again is an error.
    EXPECT_THROW(started.wait(), std::logic_error);
    EXPECT_THROW(started.wait_for(1s), std::logic_error);
  }
  {
    // Waited for with patience, one that ends meanwhile, having written
    // more than the console pipe holds.
    Program program = shell("sleep 0.3; head -c 200000 /dev/zero; exit 6");
    // 200000 bytes are far more than 4096, so wait_for() has to drain the pipe while it waits;
    // otherwise the child would block in its writes until the patience ran out.
    program.pipe_size = 4096;
    auto started = start_program(program);
    const std::optional<Outcome> o = started.wait_for(15s);
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->exited && o->status == 6) << o->describe().substr(0, 200);
    EXPECT_EQ(o->out, std::string(200000, '\0'));
  }
  {
    // A text the console never shows.
    auto started = start_program(shell("echo only; exit 5"));
    // The console ends without the text, which gives false; what was read meanwhile is kept for
    // wait().
    EXPECT_FALSE(started.read_until("never"));
    const Outcome o = started.wait();
    EXPECT_TRUE(o.exited && o.status == 5) << o.describe();
    EXPECT_EQ(o.out, "only\n");
  }
  // One the test lets go of is ended, not left running.
  pid_t pid = -1;
  {
    auto started = start_program(shell("echo up; exec sleep 30"));
    ASSERT_TRUE(started.read_until("up"));
    pid = started.pid();
  }
  // ESRCH shows the child was reaped as well as killed, since a zombie would still accept signal
  // 0.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  EXPECT_LT(steady_clock::now() - start, 20s);
}

// A runner started as a shell's background job has SIGINT and SIGQUIT
// ignored, and may have signals blocked; a program started from it still
// ends by them, as one started from a terminal does.
TEST(StartedProgram, EndsBySignalsTheRunnerItselfIgnoresOrBlocks) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction old_int {
  }, old_quit{};
  ::sigaction(SIGINT, &ignore, &old_int);
  ::sigaction(SIGQUIT, &ignore, &old_quit);
  // A blocked mask, like an ignored signal, is inherited through fork and exec, so the runner must
  // reset both in the child.
  sigset_t blocked, old_mask;
  ::sigemptyset(&blocked);
  ::sigaddset(&blocked, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &blocked, &old_mask);
  // Were either state passed on, the sleep would last its 30 seconds and exit normally instead of
  // ending by the signal.
  for (const int signal_number : {SIGINT, SIGQUIT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    auto started = start_program(shell("echo up; exec sleep 30"));
    ASSERT_TRUE(started.read_until("up"));
    ASSERT_EQ(::kill(started.pid(), signal_number), 0);
    const Outcome o = started.wait();
    EXPECT_FALSE(o.exited) << o.describe();
    EXPECT_EQ(o.signal, signal_number);
  }
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGINT, &old_int, nullptr);
  ::sigaction(SIGQUIT, &old_quit, nullptr);
}

TEST(RunProgram, AHungProgramEndsAtTheTimeLimit) {
  Program program = shell("echo started; exec sleep 30");
  program.time_limit = 1s;
  const auto start = std::chrono::steady_clock::now();
  const Outcome o = run_program(program);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  EXPECT_TRUE(o.timed_out()) << o.describe();
  // What was printed before the limit is kept.
  EXPECT_EQ(o.out, "started\n");
  EXPECT_NE(o.describe().find("time limit"), std::string::npos) << o.describe();
}

#if defined(ZOETRA_HAVE_TERMINALS)
TEST(RunProgram, OnATerminalEveryStreamIsThatTerminal) {
  Program program = shell(
      "for fd in 0 1 2; do test -t $fd && echo \"$fd is a terminal\"; done; "
      "echo to-err >&2; exit 4");
  program.terminal = true;
  const Outcome o = run_program(program);
  EXPECT_TRUE(o.exited && o.status == 4) << o.describe();
  // Terminals turn "\n" into "\r\n".
  EXPECT_EQ(o.out, "0 is a terminal\r\n1 is a terminal\r\n2 is a terminal\r\nto-err\r\n");
  // The text sent to standard error is in `out`, in the order it was written.
  EXPECT_EQ(o.err, "");
  program.args = {"-c", "test -t 1"};
  program.terminal = false;
  // The same check without a terminal must fail, which shows that the answers above came from the
  // `terminal` setting.
  EXPECT_EQ(run_program(program).status, 1) << "off a terminal";
}
#endif

}  // namespace
}  // namespace zoetra::testing
