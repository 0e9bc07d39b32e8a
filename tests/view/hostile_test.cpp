// The built program under conditions a user's machine may impose: threads
// that cannot start, little memory, a TMPDIR that is no folder, frame rates
// a format cannot hold, signals that end the player, few descriptors. Each
// ends in a status and a message of the program's own, never an abort, and
// leaves nothing beside its output.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "anim/writer.h"
#include "tests/support/program.h"
#include "tools/family_writer.h"
#include "view/export.h"
#include "view/play.h"
#include "view_test_support.h"

namespace zoetra::view {
namespace {

namespace fs = std::filesystem;
using zoetra::testing::names_in;
using zoetra::testing::Outcome;
using zoetra::testing::Program;

// Whether the process has a handler of its own for `signal`.
bool catches(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigCgt:", 0) == 0) {
      const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
      return (mask >> (signal - 1) & 1) != 0;
    }
  }
  return false;
}

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

struct Hostile {
  std::string what;
  std::vector<std::string> args;  // after FILE; "OUT" is the output's name in the folder
  int status;
  std::string message;  // in what the program printed
  std::vector<std::pair<std::string, std::optional<std::string>>> environment = {};
  std::uint64_t memory_limit = 0;
  std::vector<std::pair<int, std::uint64_t>> limits = {};
  int signal = 0;         // sent to play once it is running
  std::string file = {};  // the animation in the folder; empty: a.fli
  // Run as another user when the test runs as root, so that permissions
  // hold.
  bool as_other_user = false;
};

// A made-up id of another user; no account need exist.
constexpr uid_t kOtherUser = 4242;

// A valid FLC of `frames` black frames of `width` x `height` (and its ring
// frame), `speed` ms apart: a few hundred bytes whatever its size.
std::vector<std::uint8_t> black_flc(std::uint16_t frames, std::uint32_t speed, int width = 64,
                                    int height = 48) {
  namespace flic = zoetra::testing::flic;
  std::vector<flic::Bytes> list = {
      flic::frame({flic::colour_256({{0, {{0, 0, 0}, {255, 255, 255}}}}), flic::black()})};
  list.insert(list.end(), frames, flic::frame({}));
  return flic::file({.width = width, .height = height, .frames = frames, .speed = speed}, list);
}

TEST(Hostile, EndsInAStatusAndAMessageAndLeavesNothingBesideOut) {
  testing::ScratchDir dir;
  std::vector<std::unique_ptr<FrameCanvas>> canvases;
  for (int i = 0; i < 6; ++i) {
    auto canvas = testing::blank_canvas();
    for (std::size_t p = 0; p < canvas->pixels.size(); ++p) {
      canvas->pixels[p] =
          static_cast<HiColor>((p * 7 + static_cast<std::size_t>(i) * 331) & 0x7FFF);
    }
    canvases.push_back(std::move(canvas));
  }
  std::vector<const FrameCanvas*> list;
  for (const auto& canvas : canvases) list.push_back(canvas.get());
  const fs::path source = dir / "a.fli";
  testing::write_file(source, *anim::encode_animation(list, {.speed = 40}));
  const fs::path temporary = dir / "tmp";
  fs::create_directory(temporary);
  const fs::path read_only = dir / "read-only";
  fs::create_directory(read_only);
  ASSERT_EQ(::chmod(read_only.c_str(), 0555), 0);
  // Another user reads the animation and the folders.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  testing::write_file(dir / "slow.flc", black_flc(3, 4'000'000'000u));
  testing::write_file(dir / "long.flc", black_flc(2200, 1'000'000u));
  // Inside the reader's limit of 512 MB a picture, and under 1 KB.
  testing::write_file(dir / "big.flc", black_flc(2, 10, 16384, 10922));
  ASSERT_LT(fs::file_size(dir / "big.flc"), 1024u);
  const auto too_slow = [](std::string_view format, std::string_view longest) {
    return "zoetra-view: the file's speed, 4000000000 ms a frame, is slower than " +
           std::string(format) + " can show (at most " + std::string(longest) +
           " s a frame): give --fps to export it at another rate\n";
  };

  // Threads cannot start when each would take a stack of the stack limit
  // and the address space has no room for one, even for a privileged user,
  // whom a limit on processes does not hold.
  const std::vector<std::pair<int, std::uint64_t>> no_threads = {{RLIMIT_STACK, 2048 * kMiB}};
  const std::uint64_t room_for_no_thread = 1536 * kMiB;
  const std::vector<Hostile> cases = {
      {"no thread, gif", {"export", "OUT.gif"}, 0, "wrote", {}, room_for_no_thread, no_threads},
      {"no thread, mp4", {"export", "OUT.mp4"}, 0, "wrote", {}, room_for_no_thread, no_threads},
      {"no thread, webm", {"export", "OUT.webm"}, 0, "wrote", {}, room_for_no_thread, no_threads},
      {"no thread, webp", {"export", "OUT.webp"}, 0, "wrote", {}, room_for_no_thread, no_threads},
      {"no thread, extract",
       {"extract", "OUT"},
       0,
       "wrote 7 frames",
       {},
       room_for_no_thread,
       no_threads},
      {"no thread, sheet", {"sheet", "OUT.png"}, 0, "wrote", {}, room_for_no_thread, no_threads},
      {"256 MiB, gif", {"export", "OUT.gif"}, 0, "wrote", {}, 256 * kMiB},
      {"256 MiB, webp", {"export", "OUT.webp"}, 0, "wrote", {}, 256 * kMiB},
      // 640 x 480 eight times each way: in 400 MiB a WebM is refused before
      // any work; with room for the estimate but not for all, each encoder
      // says it ran short, from libvpx's code and libx264's allocator.
      {"400 MiB, webm, scale 8",
       {"export", "OUT.webm", "--scale", "8"},
       1,
       "OUT.webm': 5120 x 3840 pixels in webm need about 1.35 GB (74 bytes a pixel), more than "
       "the ",
       {},
       400 * kMiB},
      {"1600 MiB, webm, scale 8",
       {"export", "OUT.webm", "--scale", "8"},
       1,
       "OUT.webm': out of memory\n",
       {},
       1600 * kMiB},
      {"500 MiB, mp4, scale 8",
       {"export", "OUT.mp4", "--scale", "8"},
       1,
       "OUT.mp4': out of memory\n",
       {},
       500 * kMiB},
      // A picture of 16384 x 10922 in a file of a few hundred bytes: one
      // picture held, no copies of it, or refused before any work, naming
      // the figure.
      {"big canvas, extract",
       {"extract", "OUT"},
       0,
       "wrote 3 frames",
       {},
       900 * kMiB,
       {},
       0,
       "big.flc"},
      {"big canvas, extract tga",
       {"extract", "OUT", "--format", "tga"},
       0,
       "wrote 3 frames",
       {},
       900 * kMiB,
       {},
       0,
       "big.flc"},
      {"big canvas, sheet", {"sheet", "OUT.png"}, 0, "wrote", {}, 900 * kMiB, {}, 0, "big.flc"},
      // The player holds the picture on show alone and a window of the
      // display's size.
      {"big canvas, play",
       {"play", "--once"},
       0,
       "",
       {{"SDL_VIDEODRIVER", "dummy"}},
       900 * kMiB,
       {},
       0,
       "big.flc"},
      {"big canvas, gif", {"export", "OUT.gif"}, 0, "wrote", {}, 900 * kMiB, {}, 0, "big.flc"},
      {"big canvas, apng",
       {"export", "OUT.apng"},
       1,
       "OUT.apng': 16384 x 10922 pixels in apng need about 1.67 GB (10 bytes a pixel), more than "
       "the ",
       {},
       900 * kMiB,
       {},
       0,
       "big.flc"},
      {"big canvas, webp",
       {"export", "OUT.webp"},
       1,
       "OUT.webp': webp holds pictures of at most 16383 pixels a side, not 16384 x 10922\n",
       {},
       0,
       {},
       0,
       "big.flc"},
      {"big canvas, mp4",
       {"export", "OUT.mp4"},
       1,
       "OUT.mp4': mp4 holds pictures of at most 35651584 pixels, the most its codec's highest "
       "level allows, not 178946048 (16384 x 10922)\n",
       {},
       0,
       {},
       0,
       "big.flc"},
      {"big canvas, webm",
       {"export", "OUT.webm"},
       1,
       "OUT.webm': webm holds pictures of at most 35651584 pixels, the most its codec's highest "
       "level allows, not 178946048 (16384 x 10922)\n",
       {},
       0,
       {},
       0,
       "big.flc"},
      // Threads sized to the address space left: the work fits, and one
      // that does not says so.
      {"1000 MB, mp4", {"export", "OUT.mp4"}, 0, "wrote", {}, 1000 * kMiB},
      {"1000 MB, webm, scale 4",
       {"export", "OUT.webm", "--scale", "4"},
       0,
       "wrote",
       {},
       1000 * kMiB},
      {"1000 MB, extract", {"extract", "OUT"}, 0, "wrote 7 frames", {}, 1000 * kMiB},
      // Writers and batches within the descriptors there are.
      {"extract, 8 descriptors",
       {"extract", "OUT"},
       0,
       "wrote 7 frames",
       {},
       0,
       {{RLIMIT_NOFILE, 8}}},
      {"extract --format tga, 8 descriptors",
       {"extract", "OUT", "--format", "tga"},
       0,
       "wrote 7 frames",
       {},
       0,
       {{RLIMIT_NOFILE, 8}}},
      {"TMPDIR missing",
       {"export", "-", "--format", "gif"},
       1,
       "zoetra-view: cannot write to standard output: TMPDIR '/nonexistent' is not a folder\n",
       {{"TMPDIR", "/nonexistent"}}},
      {"TMPDIR a file",
       {"export", "-", "--format", "gif"},
       1,
       "TMPDIR '" + source.string() + "' is not a folder",
       {{"TMPDIR", source.string()}}},
      {"TMPDIR read-only",
       {"export", "-", "--format", "gif"},
       1,
       "zoetra-view: cannot write to standard output: TMPDIR '" + read_only.string() +
           "' cannot hold the file it is made in: Permission denied\n",
       {{"TMPDIR", read_only.string()}},
       0,
       {},
       0,
       {},
       true},
      {"TMPDIR empty", {"export", "-", "--format", "gif"}, 0, "GIF89a", {{"TMPDIR", ""}}},
      {"TMPDIR a folder",
       {"export", "-", "--format", "gif"},
       0,
       "GIF89a",
       {{"TMPDIR", temporary.string()}}},
      {"fps 0.001, gif",
       {"export", "OUT.gif", "--fps", "0.001"},
       2,
       "zoetra-view: --fps for gif takes at least 0.002 (a frame is shown at most "
       "655.35 s)\n"},
      {"fps 0.002, gif",
       {"export", "OUT.gif", "--fps", "0.002"},
       0,
       "6 frames, 640 x 480, 3000.00 s"},
      {"fps 0.001, webp",
       {"export", "OUT.webp", "--fps", "0.001"},
       0,
       "6 frames, 640 x 480, 6000.00 s"},
      {"fps 1000, gif",
       {"export", "OUT.gif", "--fps", "1000"},
       0,
       "zoetra-view: note: gif shows a frame for at least its shortest delay, so this one plays "
       "at 50 frames a second rather than 1000\n"},
      {"fps 1001", {"export", "OUT.webm", "--fps", "1001"}, 2, "--fps takes a number from 0.001"},
      {"speed 4e9 ms, gif",
       {"export", "OUT.gif"},
       1,
       too_slow("gif", "655.35"),
       {},
       0,
       {},
       0,
       "slow.flc"},
      {"speed 4e9 ms, webp",
       {"export", "OUT.webp"},
       1,
       too_slow("webp", "1000"),
       {},
       0,
       {},
       0,
       "slow.flc"},
      {"speed 4e9 ms, apng",
       {"export", "OUT.apng"},
       1,
       too_slow("apng", "1000"),
       {},
       0,
       {},
       0,
       "slow.flc"},
      {"speed 4e9 ms, mp4",
       {"export", "OUT.mp4"},
       1,
       too_slow("mp4", "1000"),
       {},
       0,
       {},
       0,
       "slow.flc"},
      {"speed 4e9 ms, webm",
       {"export", "OUT.webm"},
       1,
       too_slow("webm", "1000"),
       {},
       0,
       {},
       0,
       "slow.flc"},
      {"speed 4e9 ms, fps given",
       {"export", "OUT.webm", "--fps", "10"},
       0,
       "3 frames",
       {},
       0,
       {},
       0,
       "slow.flc"},
      {"webp longer than it holds at the file's speed",
       {"export", "OUT.webp"},
       1,
       "zoetra-view: at the file's speed, 1000000 ms a frame, the webp would play longer than it "
       "can hold (2147483.647 s): give --fps to export it at a higher rate\n",
       {},
       0,
       {},
       0,
       "long.flc"},
      {"play, SIGHUP", {"play"}, 0, "", {{"SDL_VIDEODRIVER", "dummy"}}, 0, {}, SIGHUP},
      {"play, SIGQUIT", {"play"}, 0, "", {{"SDL_VIDEODRIVER", "dummy"}}, 0, {}, SIGQUIT},
      {"play, SIGTERM", {"play"}, 0, "", {{"SDL_VIDEODRIVER", "dummy"}}, 0, {}, SIGTERM},
      {"play, 7 descriptors",
       {"play", "--once"},
       1,
       "zoetra-view: no display to play in: too few file descriptors are free (the limit is 7; "
       "see ulimit -n)\n",
       {{"DISPLAY", ":59999"}},
       0,
       {{RLIMIT_NOFILE, 7}}},
  };
  const std::set<std::string> before = names_in(dir.path());
  for (const Hostile& c : cases) {
    SCOPED_TRACE(c.what);
    const bool play = c.args[0] == "play";
    if (play ? !player_built() : !testing::kExportBuilt) continue;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    if (c.memory_limit != 0) continue;  // the sanitizers need more address space
#endif
    const fs::path animation = c.file.empty() ? source : dir / c.file;
    Program program{.path = ZOETRA_VIEW_BIN, .args = {c.args[0], animation.string()}};
    if (c.as_other_user && ::geteuid() == 0) program.user = kOtherUser;
    std::string out_name;
    for (std::size_t k = 1; k < c.args.size(); ++k) {
      std::string arg = c.args[k];
      if (arg.rfind("OUT", 0) == 0) {
        out_name = arg;
        arg = (dir / arg).string();
      }
      program.args.push_back(arg);
    }
    program.environment = {
        {"WAYLAND_DISPLAY", std::nullopt},
        {"LSAN_OPTIONS", "print_suppressions=0:suppressions=" ZOETRA_LEAK_SUPPRESSIONS}};
    program.environment.insert(program.environment.end(), c.environment.begin(),
                               c.environment.end());
    program.memory_limit = c.memory_limit;
    program.limits = c.limits;
    Outcome ended;
    if (c.signal != 0) {
      auto child = zoetra::testing::start_program(program);
      std::optional<Outcome> early;  // ended before it caught the signal: fails below
      while (!early && !catches(child.pid(), c.signal)) {
        early = child.wait_for(std::chrono::milliseconds(10));
      }
      if (!early) ::kill(child.pid(), c.signal);
      ended = early ? *early : child.wait();
    } else {
      ended = zoetra::testing::run_program(program);
    }
    EXPECT_TRUE(ended.exited) << ended.describe();
    EXPECT_EQ(ended.status, c.status) << ended.describe();
    const std::string printed = ended.out + ended.err;
    EXPECT_NE(printed.find(c.message), std::string::npos) << ended.describe();
    // Every line on the error stream is the program's own, none a library's.
    std::istringstream err(ended.err);
    for (std::string line; std::getline(err, line);) {
      EXPECT_TRUE(line.starts_with("zoetra-view: ") || line.starts_with("Run 'zoetra-view "))
          << line;
    }
    std::set<std::string> expected = before;
    if (c.status == 0 && !out_name.empty()) {
      EXPECT_FALSE(fs::is_empty(dir / out_name));  // a file, or extract's folder
      expected.insert(out_name);
    }
    EXPECT_EQ(names_in(dir.path()), expected);
    EXPECT_TRUE(fs::is_empty(temporary));
    if (!out_name.empty()) fs::remove_all(dir / out_name);
  }
}

// A video's bytes depend on the threads its encoder runs, so they are fixed
// by the picture's size: two runs, a run on one processor and one under a
// limit on the address space all give the same file.
TEST(Hostile, VideosAreTheSameBytesOnEveryRun) {
  if (!testing::kExportBuilt) GTEST_SKIP() << "zoetra-view was built without export";
  testing::ScratchDir dir;
  std::vector<std::unique_ptr<FrameCanvas>> canvases;
  for (int i = 0; i < 8; ++i) {
    auto canvas = testing::blank_canvas();
    for (std::size_t p = 0; p < canvas->pixels.size(); ++p) {
      canvas->pixels[p] =
          static_cast<HiColor>((p / 640 * 3 + p % 640 + static_cast<std::size_t>(i) * 17) & 0x7FFF);
    }
    canvases.push_back(std::move(canvas));
  }
  std::vector<const FrameCanvas*> list;
  for (const auto& canvas : canvases) list.push_back(canvas.get());
  const fs::path source = dir / "a.fli";
  testing::write_file(source, *anim::encode_animation(list, {.speed = 40}));
  struct Run {
    const char* what;
    int processors = 0;
    std::uint64_t memory_limit = 0;
  };
  std::vector<Run> runs = {{"first"}, {"again"}, {"on one processor", 1}};
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  runs.push_back({"in 1000 MB", 0, 1000 * kMiB});
#endif
  for (const std::string format : {"mp4", "webm"}) {
    std::vector<std::uint8_t> first;
    for (const Run& run : runs) {
      SCOPED_TRACE(format + ", " + run.what);
      const fs::path out = dir / ("out." + format);
      Program program{.path = ZOETRA_VIEW_BIN, .args = {"export", source.string(), out.string()}};
      program.processors = run.processors;
      program.memory_limit = run.memory_limit;
      const Outcome ended = zoetra::testing::run_program(program);
      ASSERT_EQ(ended.status, 0) << ended.describe();
      const auto bytes = testing::read_file(out);
      if (first.empty()) first = bytes;
      EXPECT_GT(bytes.size(), 1000u);
      EXPECT_TRUE(bytes == first) << "the file differs from the first run's";
    }
  }
}

}  // namespace
}  // namespace zoetra::view
