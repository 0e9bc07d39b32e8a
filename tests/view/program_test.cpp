// The built program: its exit statuses, and progress only
// on a terminal.
#include "tests/support/program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "anim/writer.h"
#include "view_test_support.h"

namespace zoetra::view {
namespace {

using zoetra::testing::Outcome;
using zoetra::testing::Program;
using zoetra::testing::run_program;

// Sets only the path and the arguments, so a test adds what it needs (a full output device, a size
// or memory cap, a terminal) to the returned value before running it.
Program view(std::vector<std::string> args) {
  return {.path = ZOETRA_VIEW_BIN, .args = std::move(args)};
}

// Each case pairs a command line with its exit status: 0 for work done, 1 for a file that fails, 2
// for a command line that makes no sense. A bare start counts as the last kind, while asking for
// help succeeds.
TEST(Program, ExitStatusesAndQuietWhenNotATerminal) {
  testing::ScratchDir dir;
  auto black = testing::blank_canvas();
  testing::write_file(dir / "a.fli", *anim::encode_animation({black.get(), black.get()}, {}));
  const std::string file = (dir / "a.fli").string();

  // This run has to come before the cases: one of them checks frame0000.png, which it writes, as a
  // file that exists but is no animation.
  const Outcome extracted = run_program(view({"extract", file, (dir / "f").string()}));
  EXPECT_EQ(extracted.status, 0) << extracted.describe();
  EXPECT_EQ(extracted.err, "");  // no progress into a file
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"check", file}, 0},
      {{"check", (dir / "f" / "frame0000.png").string()}, 1},
      {{"check", (dir / "missing").string()}, 1},
      {{}, 2},
      {{"sheet", "--scale", "0", "a", "b"}, 2},
      {{"--help"}, 0},
  };
  for (const auto& c : cases) {
    const Outcome o = run_program(view(c.args));
    // The status counts only together with exited, so a run that ended some other way cannot pass
    // on its number alone.
    EXPECT_TRUE(o.exited && o.status == c.status)
        << ::testing::PrintToString(c.args) << ": " << o.describe();
  }
  // Output that cannot be written is a failure too.
  if (std::filesystem::exists("/dev/full")) {
    Program help = view({"--help"});
    // The device opens normally and then refuses each write with "no space left", so the failure
    // shows only if the program looks at the outcome of its writing.
    help.output_file = "/dev/full";
    const Outcome o = run_program(help);
    EXPECT_TRUE(o.exited && o.status == 1) << o.describe();
  }
}

// A sheet is written whole beside its target and renamed onto it: one that
// cannot be finished (a full disk) leaves the earlier sheet as it was.
TEST(Program, UnfinishedSheetLeavesTheEarlierOne) {
  testing::ScratchDir dir;
  auto black = testing::blank_canvas();
  testing::write_file(dir / "a.fli", *anim::encode_animation({black.get(), black.get()}, {}));
  const std::vector<std::uint8_t> earlier(300, 'x');
  testing::write_file(dir / "s.png", earlier);
  Program sheet = view({"sheet", (dir / "a.fli").string(), (dir / "s.png").string()});
  // No finished sheet fits in 64 bytes: a PNG's signature, header and end chunk take 8 + 25 + 12 =
  // 45, and the 19 left must hold a data chunk with 12 bytes of framing of its own.
  sheet.file_size_limit = 64;
  const Outcome o = run_program(sheet);
  EXPECT_TRUE(o.exited && o.status == 1) << o.describe();
  EXPECT_NE(o.err.find("cannot write"), std::string::npos) << o.err;
  EXPECT_EQ(testing::read_file(dir / "s.png"), earlier);
  // The listing catches a half-written file left beside the target, which comparing the target's
  // bytes would miss.
  EXPECT_EQ(zoetra::testing::names_in(dir.path()), (std::set<std::string>{"a.fli", "s.png"}));
}

TEST(Program, StartedWithoutEvenItsNameItShowsUsage) {
  // With whole_argv set and args left empty, the argument list lacks even the program's own name,
  // so code that reads the first argument unasked would fail here.
  const Outcome o = run_program({.path = ZOETRA_VIEW_BIN, .whole_argv = true});
  EXPECT_TRUE(o.exited && o.status == 2) << o.describe();
  // Searching backwards from position 0 can match only at the very start, so nothing may come
  // before the usage text.
  EXPECT_EQ(o.err.rfind("Usage: zoetra-view COMMAND", 0), 0u) << o.err;
}

TEST(Program, RunningOutOfMemoryIsAMessageNotACrash) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers need more address space than the cap leaves";
#endif
  testing::ScratchDir dir;
  const auto path = dir / "big.fli";
  // The file must exist before it can be resized; one byte is enough to create it.
  testing::write_file(path, std::vector<std::uint8_t>{0x44});
  std::error_code error;
  std::filesystem::resize_file(path, std::uint64_t{1} << 30, error);  // sparse: costs no disk
  if (error) GTEST_SKIP() << "no sparse files here: " << error.message();
  // A gibibyte is within what a file may hold, but not within 256 MiB.
  Program check = view({"check", path.string()});
  // The cap is a quarter of the file's 1 << 30 bytes, so reading the file whole into memory must
  // fail.
  check.memory_limit = std::uint64_t{256} << 20;
  const Outcome o = run_program(check);
  EXPECT_TRUE(o.exited && o.status == 1) << o.describe();
  EXPECT_EQ(o.err, "zoetra-view: out of memory\n");
}

#if defined(ZOETRA_HAVE_TERMINALS)
// Two pictures make three frames, since the encoder adds a closing one. On a terminal the progress
// and the final message are both looked for in out.
TEST(Program, ShowsProgressOnATerminal) {
  testing::ScratchDir dir;
  auto black = testing::blank_canvas();
  testing::write_file(dir / "a.fli", *anim::encode_animation({black.get(), black.get()}, {}));
  const std::string target = (dir / "s.png").string();
  Program sheet = view({"sheet", (dir / "a.fli").string(), target});
  sheet.terminal = true;
  const Outcome o = run_program(sheet);
  ASSERT_TRUE(o.exited) << o.describe();
  EXPECT_EQ(o.status, 0) << o.out;
  EXPECT_NE(o.out.find("sheet: frame 3 of 3"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("wrote " + target), std::string::npos) << o.out;
}
#endif

}  // namespace
}  // namespace zoetra::view
