// The built program: exit statuses as the shell sees them, and progress only
// on a terminal.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "view_test_support.h"
#if defined(ZOETRA_HAVE_FORKPTY)
#include <pty.h>
#endif

namespace zoetra::view {
namespace {

int shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string quoted(const std::filesystem::path& path) {
  // Appended rather than added up: GCC 12 misreads "'" + text + "'" at -O2 (-Wrestrict).
  std::string text = path.string();
  text.insert(text.begin(), '\'');
  text.push_back('\'');
  return text;
}

TEST(Program, ExitStatusesAndQuietWhenNotATerminal) {
  testing::ScratchDir dir;
  auto black = testing::blank_canvas();
  testing::write_file(dir / "a.fli", testing::make_animation({black.get(), black.get()}));
  const std::string view = ZOETRA_VIEW_BIN;
  const auto out = dir / "out.txt";
  const auto err = dir / "err.txt";
  const std::string redirect = " >" + quoted(out) + " 2>" + quoted(err);

  EXPECT_EQ(shell(view + " extract " + quoted(dir / "a.fli") + " " + quoted(dir / "f") + redirect),
            0);
  EXPECT_EQ(testing::read_file(err).size(), 0u);  // no progress into a file
  EXPECT_EQ(shell(view + " check " + quoted(dir / "a.fli") + redirect), 0);
  EXPECT_EQ(shell(view + " check " + quoted(dir / "f" / "frame0000.png") + redirect), 1);
  EXPECT_EQ(shell(view + " check " + quoted(dir / "missing") + redirect), 1);
  EXPECT_EQ(shell(view + redirect), 2);
  EXPECT_EQ(shell(view + " sheet --scale 0 a b" + redirect), 2);
  EXPECT_EQ(shell(view + " --help" + redirect), 0);
  // Output that cannot be written is a failure too.
  if (std::filesystem::exists("/dev/full")) {
    EXPECT_EQ(shell(view + " --help >/dev/full 2>/dev/null"), 1);
  }
}

// Runs the program with `argv` as given (it may be empty) and the address
// space capped at `memory_limit` bytes (0: as inherited).
struct Ended {
  int status = -1;
  std::string err;
};

Ended run_raw(const std::vector<std::string>& args, rlim_t memory_limit = 0) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipe_ends[1], STDERR_FILENO);
    close(pipe_ends[0]);
    if (memory_limit != 0) {
      const rlimit limit{memory_limit, memory_limit};
      setrlimit(RLIMIT_AS, &limit);
    }
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(ZOETRA_VIEW_BIN, argv.data());
    _exit(127);
  }
  close(pipe_ends[1]);
  Ended ended;
  char buffer[256];
  for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
    ended.err.append(buffer, static_cast<std::size_t>(n));
  }
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ended;
}

TEST(Program, StartedWithoutEvenItsNameItShowsUsage) {
  const Ended ended = run_raw({});
  EXPECT_EQ(ended.status, 2);
  EXPECT_EQ(ended.err.rfind("Usage: zoetra-view COMMAND", 0), 0u) << ended.err;
}

TEST(Program, RunningOutOfMemoryIsAMessageNotACrash) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers need more address space than the cap leaves";
#endif
  testing::ScratchDir dir;
  const auto path = dir / "big.fli";
  testing::write_file(path, std::vector<std::uint8_t>{0x44});
  std::error_code error;
  std::filesystem::resize_file(path, std::uint64_t{1} << 30, error);  // sparse: costs no disk
  if (error) GTEST_SKIP() << "no sparse files here: " << error.message();
  // A gibibyte is within what a file may hold, but not within 256 MiB.
  const Ended ended = run_raw({ZOETRA_VIEW_BIN, "check", path.string()}, rlim_t{256} << 20);
  EXPECT_EQ(ended.status, 1);
  EXPECT_EQ(ended.err, "zoetra-view: out of memory\n");
}

#if defined(ZOETRA_HAVE_FORKPTY)
TEST(Program, ShowsProgressOnATerminal) {
  testing::ScratchDir dir;
  auto black = testing::blank_canvas();
  testing::write_file(dir / "a.fli", testing::make_animation({black.get(), black.get()}));
  const std::string file = (dir / "a.fli").string();
  const std::string target = (dir / "s.png").string();
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl(ZOETRA_VIEW_BIN, ZOETRA_VIEW_BIN, "sheet", file.c_str(), target.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string seen;
  char buffer[256];
  for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;)
    seen.append(buffer, static_cast<std::size_t>(n));
  int status = 0;
  waitpid(child, &status, 0);
  close(terminal);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << seen;
  EXPECT_NE(seen.find("sheet: frame 3 of 3"), std::string::npos) << seen;
  EXPECT_NE(seen.find("wrote " + target), std::string::npos) << seen;
}
#endif

}  // namespace
}  // namespace zoetra::view
