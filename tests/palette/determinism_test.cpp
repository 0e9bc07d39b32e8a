// The same colours give the same palette and indices whatever the number of
// threads OpenMP is told to use or the processors the process may run on,
// and the choice starts no thread.
#include <gtest/gtest.h>

#include "tests/support/program.h"

namespace zoetra::palette {
namespace {

using zoetra::testing::Program;
using zoetra::testing::run_program;

TEST(PaletteDeterminism, SameBytesUnderAnyNumberOfThreadsOrProcessors) {
  const auto run = [](std::vector<std::string> args, std::optional<std::string> threads) {
    Program p{.path = ZOETRA_PALETTE_CHOICE, .args = std::move(args)};
    p.environment = {{"OMP_NUM_THREADS", threads}, {"OMP_DYNAMIC", std::string("false")}};
    const auto outcome = run_program(p);
    EXPECT_TRUE(outcome.exited && outcome.status == 0) << outcome.describe();
    return outcome.out;
  };
  const std::string one = run({}, "1");
  EXPECT_NE(one.find("threads 1\n"), std::string::npos) << one;
  EXPECT_EQ(run({}, "15"), one);
  EXPECT_EQ(run({}, std::nullopt), one);
  EXPECT_EQ(run({"--one-processor"}, std::nullopt), one);
}

}  // namespace
}  // namespace zoetra::palette
