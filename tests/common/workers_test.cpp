// Threads sized to the address space a limit leaves (ulimit -v): as many as
// asked without a limit, fewer as the room shrinks, never none.
#include "common/workers.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <functional>
#include <optional>

namespace zoetra {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Runs `check` in a child of the test whose address space may grow by
// `room` beyond what it holds; the child's exit status (0: it held).
int with_room(std::size_t room, const std::function<bool()>& check) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // What the process holds: all but what a limit far above it leaves.
    constexpr rlim_t kFarAbove = rlim_t{1} << 46;
    const rlimit far{kFarAbove, kFarAbove};
    if (::setrlimit(RLIMIT_AS, &far) != 0) _exit(3);
    const std::optional<std::size_t> left = address_space_left();
    if (!left) _exit(2);
    const std::size_t held = kFarAbove - *left;
    const rlimit limit{held + room, held + room};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    _exit(check() ? 0 : 1);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Threads, AsManyAsTheAddressSpaceLeftHolds) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve more address space than any limit here";
#endif
  rlimit now{};
  ASSERT_EQ(::getrlimit(RLIMIT_AS, &now), 0);
  if (now.rlim_max != RLIM_INFINITY) GTEST_SKIP() << "the test runs under a limit already";
  const struct {
    std::size_t room;
    int wanted;
    int expected;
  } cases[] = {
      {1024 * kMiB, 8, 8},  // half of it for 8 threads of 16 MB
      {512 * kMiB, 24, 16},
      {160 * kMiB, 8, 5},
      {20 * kMiB, 8, 1},  // no room even for one: one all the same
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.room / kMiB);
    EXPECT_EQ(
        with_room(c.room,
                  [&c] { return threads_in_address_space(c.wanted, 16 * kMiB) == c.expected; }),
        0);
  }
  EXPECT_EQ(threads_in_address_space(24, 16 * kMiB), 24);  // no limit here
}

}  // namespace
}  // namespace zoetra
