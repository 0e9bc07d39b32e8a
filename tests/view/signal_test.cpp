// The built program ended by a signal while it writes: the file it had not
// finished is taken away, and the program ends by that same signal.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "anim/writer.h"
#include "tests/support/program.h"
#include "view/export.h"
#include "view_test_support.h"

namespace zoetra::view {
namespace {

namespace fs = std::filesystem;
using zoetra::testing::names_in;
using zoetra::testing::Outcome;
using zoetra::testing::Program;
using zoetra::testing::start_program;

#if defined(ZOETRA_HAVE_TERMINALS)

// Long enough that a command is still at work well after its first frame:
// a noisy key frame, then a block that moves, so the file stays small.
std::vector<std::uint8_t> long_animation(std::size_t frames) {
  std::vector<std::unique_ptr<FrameCanvas>> cycle;
  for (int k = 0; k < 8; ++k) {
    auto canvas = testing::blank_canvas();
    std::uint32_t noise = 12345;
    for (auto& pixel : canvas->pixels) {
      noise = noise * 1103515245u + 12345u;
      pixel = static_cast<HiColor>((noise >> 16) & 0x7fff);
    }
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) canvas->at(64 * k + x, 100 + y) = 0x7c00;
    }
    cycle.push_back(std::move(canvas));
  }
  std::vector<const FrameCanvas*> list;
  for (std::size_t i = 0; i < frames; ++i) list.push_back(cycle[i % cycle.size()].get());
  return *anim::encode_animation(list, {});
}

struct SignalCase {
  const char* command;
  int signal;
  bool ignore_hangup = false;  // started as nohup starts a program
};

TEST(Signals, RemoveTheUnfinishedFileAndEndTheProgram) {
  testing::ScratchDir dir;
  const fs::path source = dir / "a.fli";
  testing::write_file(source, long_animation(600));
  const std::set<std::string> before = names_in(dir.path());

  const SignalCase cases[] = {
      {"export", SIGINT},   {"export", SIGTERM},     {"export", SIGHUP}, {"extract", SIGINT},
      {"extract", SIGTERM}, {"extract", SIGHUP},     {"sheet", SIGINT},  {"sheet", SIGTERM},
      {"sheet", SIGHUP},    {"sheet", SIGHUP, true},
  };
  for (const SignalCase& c : cases) {
    const std::string command = c.command;
    SCOPED_TRACE(command + " " + std::to_string(c.signal) + (c.ignore_hangup ? " (nohup)" : ""));
    if (command == "export" && !testing::kExportBuilt) continue;
    const fs::path target = dir / (command == "export"  ? "a.webm"
                                   : command == "sheet" ? "s.png"
                                                        : "frames");
    Program program{.path = ZOETRA_VIEW_BIN, .args = {command, source.string(), target.string()}};
    if (command == "sheet") program.args.insert(program.args.end(), {"--scale", "8"});
    program.terminal = true;
    program.ignore_hangup = c.ignore_hangup;
    auto child = start_program(program);
    // At its first frame the command is at work on its output; stopped
    // there, the folder holds what it has so far, and the signal waits
    // until the program goes on.
    ASSERT_TRUE(child.read_until(command + ": frame 1 of ")) << child.err_so_far();
    ASSERT_EQ(::kill(child.pid(), SIGSTOP), 0);
    if (command == "export") {
      EXPECT_FALSE(names_in(dir.path()).contains("a.webm"));
      EXPECT_EQ(zoetra::testing::writes_beside(child, dir.path(), ".a.webm."), "");
    }
    ASSERT_EQ(::kill(child.pid(), c.signal), 0);
    ASSERT_EQ(::kill(child.pid(), SIGCONT), 0);
    const Outcome ended = child.wait();

    if (c.ignore_hangup) {
      EXPECT_TRUE(ended.exited && ended.status == 0) << ended.describe();
      EXPECT_TRUE(testing::read_png(target).ok);
      fs::remove(target);
      continue;
    }
    EXPECT_FALSE(ended.exited) << ended.describe();
    EXPECT_EQ(ended.signal, c.signal);
    if (command == "extract") {
      // The pictures finished before the signal are whole; nothing else is
      // there.
      ASSERT_TRUE(fs::is_directory(target));
      for (const auto& name : names_in(target)) {
        EXPECT_TRUE(name.starts_with("frame") && name.ends_with(".png")) << name;
        EXPECT_TRUE(testing::read_png(target / name).ok) << name;
      }
      fs::remove_all(target);
    }
    EXPECT_EQ(names_in(dir.path()), before);
  }
}

// extract --force ended by a signal while it writes: the frames the folder
// held before are all there as they were, and nothing of the run is left.
TEST(Signals, ForcedExtractEndedKeepsTheEarlierFrames) {
  testing::ScratchDir dir;
  const fs::path source = dir / "a.fli";
  testing::write_file(source, long_animation(600));
  const fs::path small = dir / "small.fli";
  testing::write_file(small, long_animation(5));
  const fs::path frames = dir / "frames";
  Program first{.path = ZOETRA_VIEW_BIN, .args = {"extract", small.string(), frames.string()}};
  ASSERT_EQ(zoetra::testing::run_program(first).status, 0);
  std::map<std::string, std::vector<std::uint8_t>> earlier;
  for (const std::string& name : names_in(frames))
    earlier[name] = testing::read_file(frames / name);
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    Program program{.path = ZOETRA_VIEW_BIN,
                    .args = {"extract", source.string(), frames.string(), "--force"}};
    program.terminal = true;  // for its progress
    auto child = start_program(program);
    ASSERT_TRUE(child.read_until("extract: frame 1 of ")) << child.err_so_far();
    ASSERT_EQ(::kill(child.pid(), SIGSTOP), 0);
    ASSERT_EQ(::kill(child.pid(), signal), 0);
    ASSERT_EQ(::kill(child.pid(), SIGCONT), 0);
    const Outcome ended = child.wait();
    EXPECT_FALSE(ended.exited) << ended.describe();
    std::map<std::string, std::vector<std::uint8_t>> now;
    for (const std::string& name : names_in(frames)) now[name] = testing::read_file(frames / name);
    EXPECT_TRUE(now == earlier) << now.size() << " files in the folder";
  }
}

#endif

}  // namespace
}  // namespace zoetra::view
