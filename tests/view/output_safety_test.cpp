// What each of the program's writers does with the output it is given, end
// to end: a character device is written as it stands (the node stays a node
// and the bytes come through), a block device or a named pipe is refused at
// once, a name as long as the folder takes works, a new file's mode is the
// umask's, and a folder is extracted into by one extract at a time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "anim/writer.h"
#include "tests/support/device_tap.h"
#include "tests/support/program.h"
#include "view/export.h"
#include "view_test_support.h"

namespace zoetra::view {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zoetra::testing::DeviceTap;
using zoetra::testing::names_in;
using zoetra::testing::Outcome;
using zoetra::testing::Program;
using zoetra::testing::run_program;
using zoetra::testing::start_program;

// `frames` frames of two pictures in turn, told apart by `seed`: a noisy
// band (the rest black, so that pictures stay quick to write).
std::vector<std::uint8_t> animation(std::size_t frames, std::uint32_t seed = 1) {
  std::vector<std::unique_ptr<FrameCanvas>> two;
  for (int k = 0; k < 2; ++k) {
    auto canvas = testing::blank_canvas();
    std::uint32_t noise = seed * 7919u + static_cast<std::uint32_t>(k);
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < kCanvasWidth; ++x) {
        noise = noise * 1103515245u + 12345u;
        canvas->at(x, y) = static_cast<HiColor>((noise >> 16) & 0x7fff);
      }
    }
    two.push_back(std::move(canvas));
  }
  std::vector<const FrameCanvas*> list;
  for (std::size_t i = 0; i < frames; ++i) list.push_back(two[i % 2].get());
  return *anim::encode_animation(list, {});
}

Program view(std::vector<std::string> args) {
  return {.path = ZOETRA_VIEW_BIN, .args = std::move(args), .time_limit = 60s};
}

// The writers that take a file: each command line with OUT for its output.
struct Writer {
  const char* name;
  std::vector<std::string> args;
};
std::vector<Writer> file_writers() {
  std::vector<Writer> writers = {{"sheet", {"sheet", "IN", "OUT"}}};
  if (testing::kExportBuilt) {
    writers.push_back({"export gif", {"export", "IN", "OUT", "--format", "gif"}});
    writers.push_back({"export mp4", {"export", "IN", "OUT", "--format", "mp4"}});
  }
  return writers;
}

Program writing(const Writer& writer, const fs::path& in, const fs::path& out) {
  std::vector<std::string> args = writer.args;
  for (auto& arg : args) {
    if (arg == "IN") arg = in.string();
    if (arg == "OUT") arg = out.string();
  }
  return view(std::move(args));
}

class OutputSafety : public ::testing::Test {
 protected:
  void SetUp() override { testing::write_file(in_, animation(6)); }
  testing::ScratchDir dir_;
  const fs::path in_ = dir_ / "in.fli";
};

TEST_F(OutputSafety, CharacterDeviceIsWrittenAsItStands) {
  for (const Writer& writer : file_writers()) {
    SCOPED_TRACE(writer.name);
    const Outcome plain = run_program(writing(writer, in_, dir_ / "plain"));
    ASSERT_EQ(plain.status, 0) << plain.describe();
    const auto expected = testing::read_file(dir_ / "plain");
    fs::remove(dir_ / "plain");

    DeviceTap tap(dir_ / "node");
    if (!tap.ok()) GTEST_SKIP() << tap.why_not();
    Program to_device = writing(writer, in_, dir_ / "node");
    to_device.controlling_terminal = tap.terminal();
    const Outcome o = run_program(to_device);
    EXPECT_EQ(o.status, 0) << o.describe();
    EXPECT_TRUE(fs::is_character_file(dir_ / "node"));
    const auto arrived = tap.collect();
    EXPECT_EQ(arrived.size(), expected.size());
    EXPECT_TRUE(arrived == expected) << "the bytes that came through the device differ";
    EXPECT_EQ(names_in(dir_.path()), (std::set<std::string>{"in.fli", "node"}));
    fs::remove(dir_ / "node");
  }
}

// /dev/stdout leads where standard output goes, by a link the system
// resolves itself: into a file, the file is replaced by the sheet whole.
TEST_F(OutputSafety, StandardOutputByItsName) {
  Program program = view({"sheet", in_.string(), "/dev/stdout"});
  program.output_file = dir_ / "sheet.png";
  const Outcome o = run_program(program);
  EXPECT_EQ(o.status, 0) << o.describe();
  EXPECT_TRUE(testing::read_png(dir_ / "sheet.png").ok);
  EXPECT_EQ(names_in(dir_.path()), (std::set<std::string>{"in.fli", "sheet.png"}));
}

TEST_F(OutputSafety, BlockDeviceAndNamedPipeAreRefusedAtOnce) {
  const std::string block = zoetra::testing::make_block_device_node(dir_ / "block");
  ASSERT_EQ(zoetra::testing::make_named_pipe(dir_ / "pipe"), "");
  const struct {
    const char* name;
    const char* reason;
    fs::file_type type;
  } targets[] = {
      {"block", "it is a block device", fs::file_type::block},
      {"pipe", "it is a named pipe", fs::file_type::fifo},
  };
  const std::set<std::string> before = names_in(dir_.path());
  for (const Writer& writer : file_writers()) {
    for (const auto& target : targets) {
      SCOPED_TRACE(std::string(writer.name) + " into a " + target.name);
      if (std::string(target.name) == "block" && !block.empty()) continue;
      Program program = writing(writer, in_, dir_ / target.name);
      program.time_limit = 20s;  // a pipe waited on would never end
      const Outcome o = run_program(program);
      EXPECT_TRUE(o.exited && o.status == 1) << o.describe();
      // After any note on the timing.
      EXPECT_TRUE(o.err.ends_with("zoetra-view: cannot write '" + (dir_ / target.name).string() +
                                  "': " + target.reason + "\n"))
          << o.err;
      EXPECT_EQ(fs::symlink_status(dir_ / target.name).type(), target.type);
    }
  }
  EXPECT_EQ(names_in(dir_.path()), before);
  if (!block.empty()) GTEST_SKIP() << "the block device cases: " << block;
}

TEST_F(OutputSafety, NamesOfTwoHundredAndFiftyBytes) {
  const std::string long_name(246, 'n');
  std::vector<Writer> writers = file_writers();
  writers.push_back({"extract", {"extract", "IN", "OUT"}});
  for (const Writer& writer : writers) {
    SCOPED_TRACE(writer.name);
    const std::string name = long_name + (writer.args[0] == "sheet" ? ".png" : ".out");
    ASSERT_EQ(name.size(), 250u);
    const fs::path out = dir_ / name;
    // Twice: a new file, then one replaced.
    for (int round = 0; round < 2; ++round) {
      const Outcome o = run_program(writing(writer, in_, out));
      EXPECT_EQ(o.status, 0) << o.describe();
      EXPECT_EQ(o.err.find("cannot"), std::string::npos) << o.err;
      if (writer.args[0] == "extract") {
        EXPECT_EQ(names_in(out).size(), 7u);  // the closing frame too
        fs::remove_all(out);
      } else {
        EXPECT_GT(fs::file_size(out), 0u);
      }
    }
    fs::remove_all(out);
    EXPECT_EQ(names_in(dir_.path()), std::set<std::string>{"in.fli"});
  }
}

// The new file's mode is what the umask leaves of 0666, whatever the umask;
// a replaced file keeps its own.
TEST_F(OutputSafety, ModesFollowTheUmask) {
  std::vector<Writer> writers = file_writers();
  writers.push_back({"extract", {"extract", "IN", "OUT"}});
  for (const mode_t mask : {mode_t{077}, mode_t{022}}) {
    for (const Writer& writer : writers) {
      SCOPED_TRACE(std::string(writer.name) + ", umask " + std::to_string(mask));
      const fs::path out = dir_ / "out";
      // Inherited by the program started.
      const mode_t saved = ::umask(mask);
      const Outcome o = run_program(writing(writer, in_, out));
      ::umask(saved);
      ASSERT_EQ(o.status, 0) << o.describe();
      const fs::path file = writer.args[0] == "extract" ? out / "frame0000.png" : out;
      EXPECT_EQ(static_cast<mode_t>(fs::status(file).permissions()), 0666 & ~mask);
      if (writer.args[0] != "extract") {
        ::chmod(out.c_str(), 0640);
        const mode_t again = ::umask(mask);
        const Outcome replaced = run_program(writing(writer, in_, out));
        ::umask(again);
        ASSERT_EQ(replaced.status, 0) << replaced.describe();
        EXPECT_EQ(static_cast<mode_t>(fs::status(out).permissions()), 0640u);
      }
      fs::remove_all(out);
    }
  }
}

// A made-up id of another user; no account need exist.
constexpr uid_t kPlanter = 4242;

// In a sticky folder anyone may write to (/tmp), a link another user
// planted is never followed: not to root's own file, not dangling into
// root's own folder, not as the folder extract writes into. The message
// names the link; what it points at is left as it was.
TEST_F(OutputSafety, OtherUsersLinksInStickyFoldersAreRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give links to other users";
  const fs::path shared = dir_ / "st";
  const fs::path victim = dir_ / "victim";
  fs::create_directory(shared);
  fs::create_directory(victim);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  ASSERT_EQ(::chmod(victim.c_str(), 0700), 0);
  const std::vector<std::uint8_t> secret = {'s', 'e', 'c', 'r', 'e', 't'};
  testing::write_file(victim / "conf", secret);
  testing::write_file(victim / "frame0000.png", secret);
  const auto plant = [&](const std::string& name, const fs::path& to) {
    fs::create_symlink(to, shared / name);
    ASSERT_EQ(::lchown((shared / name).c_str(), kPlanter, kPlanter), 0);
  };
  plant("conf", victim / "conf");
  plant("new", victim / "new");
  plant("frames", victim);
  std::vector<Writer> writers = file_writers();
  writers.push_back({"extract", {"extract", "IN", "OUT"}});
  writers.push_back({"extract --force", {"extract", "IN", "OUT", "--force"}});
  for (const Writer& writer : writers) {
    const bool extract = writer.args[0] == "extract";
    for (const std::string name : {"conf", "new"}) {
      const fs::path link = shared / (extract ? std::string("frames") : name);
      SCOPED_TRACE(std::string(writer.name) + " into " + link.string());
      const Outcome o = run_program(writing(writer, in_, link));
      EXPECT_TRUE(o.exited && o.status == 1) << o.describe();
      std::string said = "zoetra-view: cannot write '" + link.string() + "': '";
      said += link.string();
      said +=
          "' is another user's link in a sticky folder anyone may write to; it is not "
          "followed\n";
      EXPECT_TRUE(o.err.ends_with(said)) << o.err;
      EXPECT_EQ(names_in(victim), (std::set<std::string>{"conf", "frame0000.png"}));
      EXPECT_EQ(testing::read_file(victim / "conf"), secret);
      EXPECT_EQ(testing::read_file(victim / "frame0000.png"), secret);
      EXPECT_EQ(names_in(shared), (std::set<std::string>{"conf", "frames", "new"}));
      if (extract) break;
    }
  }
}

// An earlier output its owner may not write (0444) is refused, not
// replaced; one with set-user-id or set-group-id bits is replaced without
// them.
TEST_F(OutputSafety, ReadOnlyOutputsAreRefusedAndSetIdBitsAreDropped) {
  for (const Writer& writer : file_writers()) {
    SCOPED_TRACE(writer.name);
    const fs::path out = dir_ / "out";
    const Outcome made = run_program(writing(writer, in_, out));
    ASSERT_EQ(made.status, 0) << made.describe();
    const auto earlier = testing::read_file(out);
    ASSERT_EQ(::chmod(out.c_str(), 0444), 0);
    const Outcome refused = run_program(writing(writer, in_, out));
    EXPECT_TRUE(refused.exited && refused.status == 1) << refused.describe();
    EXPECT_TRUE(refused.err.ends_with("zoetra-view: cannot write '" + out.string() +
                                      "': it is read-only (mode 0444)\n"))
        << refused.err;
    EXPECT_TRUE(testing::read_file(out) == earlier);
    EXPECT_EQ(static_cast<mode_t>(fs::status(out).permissions()), 0444u);
    for (const mode_t mode : {mode_t{04755}, mode_t{02750}}) {
      ASSERT_EQ(::chmod(out.c_str(), mode), 0);
      const Outcome replaced = run_program(writing(writer, in_, out));
      EXPECT_EQ(replaced.status, 0) << replaced.describe();
      struct stat info {};
      ASSERT_EQ(::stat(out.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, mode & 0777);
    }
    EXPECT_EQ(names_in(dir_.path()), (std::set<std::string>{"in.fli", "out"}));
    fs::remove(out);
  }
}

// Two extracts into one folder: the second refuses at once, naming the
// folder, and the folder holds the first one's pictures only.
TEST_F(OutputSafety, TwoExtractsIntoOneFolder) {
  const fs::path frames = dir_ / "frames";
  const std::string refused = "zoetra-view: folder '" + frames.string() +
                              "' is in use: another extract is writing into it\n";
  // Held by another process (here the test), the folder is refused.
  fs::create_directory(frames);
  {
    const int fd = ::open(frames.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const Outcome o = run_program(view({"extract", in_.string(), frames.string()}));
    EXPECT_EQ(o.status, 1) << o.describe();
    EXPECT_EQ(o.err, refused);
    EXPECT_TRUE(names_in(frames).empty());
    ::close(fd);
  }
#if defined(ZOETRA_HAVE_TERMINALS)
  // Two real ones: the first stopped at work while the second starts.
  const fs::path first_in = dir_ / "first.fli";
  const fs::path second_in = dir_ / "second.fli";
  testing::write_file(first_in, animation(20, 1));
  testing::write_file(second_in, animation(10, 2));
  Program first = view({"extract", first_in.string(), frames.string()});
  first.terminal = true;  // for its progress
  auto started = start_program(first);
  ASSERT_TRUE(started.read_until("extract: frame 1 of "));
  ASSERT_EQ(::kill(started.pid(), SIGSTOP), 0);
  const Outcome second = run_program(view({"extract", second_in.string(), frames.string()}));
  ASSERT_EQ(::kill(started.pid(), SIGCONT), 0);
  const Outcome ended = started.wait();
  EXPECT_TRUE(ended.exited && ended.status == 0) << ended.describe();
  EXPECT_EQ(second.status, 1) << second.describe();
  EXPECT_EQ(second.err, refused);
  // Every picture is the first animation's.
  const std::set<std::string> names = names_in(frames);
  EXPECT_EQ(names.size(), 21u);
  const auto one = testing::read_png(frames / "frame0001.png");
  ASSERT_TRUE(one.ok);
  testing::ScratchDir alone;
  ASSERT_EQ(run_program(view({"extract", first_in.string(), (alone / "f").string()})).status, 0);
  for (const std::string& name : names) {
    EXPECT_TRUE(testing::read_file(frames / name) == testing::read_file(alone / "f" / name))
        << name;
  }
#endif
}

}  // namespace
}  // namespace zoetra::view
