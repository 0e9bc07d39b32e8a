#include "common/pending_removal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace zoetra {
namespace {

namespace fs = std::filesystem;

// In a child of the test: watches a file, then ends by `signal_number`
// (or, ignoring it, exits 0). The wait status.
int child_watching(const fs::path& file, int signal_number, bool ignored) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    if (ignored) ::signal(signal_number, SIG_IGN);
    PendingRemoval watched;
    if (!watched.watch(file.string())) _exit(3);
    ::raise(signal_number);
    _exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

TEST(PendingRemoval, EndingSignalsRemoveTheWatchedFile) {
  const testing::ScratchDir dir;
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(signal_number);
    const fs::path file = dir / ".unfinished";
    ASSERT_TRUE(testing::write_file(file, std::vector<std::uint8_t>{1}));
    const int status = child_watching(file, signal_number, false);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    EXPECT_FALSE(fs::exists(file));
    // A signal the program was started to ignore stays ignored.
    ASSERT_TRUE(testing::write_file(file, std::vector<std::uint8_t>{1}));
    const int lived = child_watching(file, signal_number, true);
    EXPECT_TRUE(WIFEXITED(lived) && WEXITSTATUS(lived) == 0) << lived;
    EXPECT_TRUE(fs::exists(file));
    fs::remove(file);
  }
}

}  // namespace
}  // namespace zoetra
