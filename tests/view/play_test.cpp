// zoetra-view play in real windows: an X server of the test's own (Xvfb),
// the built program, keys sent with xdotool and the window read back with
// ImageMagick's import, compared pixel for pixel with extract's pictures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "anim/reader.h"
#include "anim/writer.h"
#include "share/playback.h"
#include "tests/support/frame_offsets.h"
#include "tests/support/program.h"
#include "tests/support/reference_resize.h"
#include "tools/family_writer.h"
#include "view/commands.h"
#include "view/x_errors.h"
#include "view_test_support.h"

#if defined(ZOETRA_HAVE_X11)
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#endif

namespace zoetra::view {
namespace {

namespace flic = zoetra::testing::flic;

using namespace std::chrono_literals;
using testing::Png;
using testing::read_png;
using testing::ScratchDir;
using zoetra::testing::Outcome;
using zoetra::testing::Program;
using zoetra::testing::run_program;
using zoetra::testing::start_program;
using zoetra::testing::StartedProgram;

constexpr std::size_t kPictures = 6;  // 7 frames with the closing frame
constexpr auto kPatience = 10s;       // for anything that should take a moment

constexpr std::chrono::seconds kLifetime{300};  // of the server and players

using Environment = decltype(Program::environment);

// Where `tool` is on PATH.
std::optional<std::filesystem::path> on_path(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::filesystem::path candidate =
        std::filesystem::path(dirs.substr(start, end - start)) / tool;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

// No window system but `display`, and a sanitized player's leak report
// without the window system's own leaks.
Environment environment_for(const std::optional<std::string>& display) {
  return {{"DISPLAY", display},
          {"WAYLAND_DISPLAY", std::nullopt},
          {"SDL_VIDEODRIVER", std::nullopt},
          {"LSAN_OPTIONS", "print_suppressions=0:suppressions=" ZOETRA_LEAK_SUPPRESSIONS}};
}

// Xvfb on a display number of its own choosing, so tests may run side by side.
class XServer {
 public:
  XServer() {
    const auto xvfb = on_path("Xvfb");
    int ends[2];
    if (!xvfb || ::pipe2(ends, O_CLOEXEC) != 0) return;
    server_.reset(new StartedProgram(
        start_program({.path = *xvfb,
                       .args = {"-displayfd", std::to_string(ends[1]), "-screen", "0",
                                "1920x1200x24", "-nolisten", "tcp", "-noreset"},
                       .environment = environment_for(std::nullopt),
                       .shared_fd = ends[1],
                       .time_limit = kLifetime})));
    ::close(ends[1]);
    std::string number;
    pollfd waiting{ends[0], POLLIN, 0};
    char c = 0;
    while (::poll(&waiting, 1, 10'000) == 1 && ::read(ends[0], &c, 1) == 1 && c != '\n') {
      number += c;
    }
    ::close(ends[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~XServer() {
    // Asked to end, it removes its socket and lock file.
    if (server_ && ::kill(server_->pid(), SIGTERM) == 0) server_->wait_for(kPatience);
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  bool running() const { return !display_.empty(); }
  const std::string& display() const { return display_; }
  Environment environment() const { return environment_for(display_); }

 private:
  std::unique_ptr<StartedProgram> server_;
  std::string display_;
};

// Runs a tool on the display to its end; its standard output, or nothing
// when it failed.
std::optional<std::string> tool(const XServer& x, const std::vector<std::string>& args) {
  const auto path = on_path(args.front());
  if (!path) return std::nullopt;
  const Outcome o = run_program({.path = *path,
                                 .args = {args.begin() + 1, args.end()},
                                 .environment = x.environment(),
                                 .time_limit = kPatience});
  if (!o.exited || o.status != 0) return std::nullopt;
  return o.out;
}

// That `program` ends with `status`, a while at most.
::testing::AssertionResult ends_with(StartedProgram& program, int status) {
  const auto o = program.wait_for(kPatience);
  if (!o) {
    return ::testing::AssertionFailure()
           << "still running after " << kPatience.count() << " s; stderr:\n"
           << program.err_so_far();
  }
  if (o->exited && o->status == status) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "expected status " << status << ", got " << o->describe();
}

// Polls `attempt` until it gives true or patience runs out.
bool eventually(const std::function<bool()>& attempt) {
  const auto until = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < until) {
    if (attempt()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

std::string regex_escape(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    if (std::string_view(".^$|()[]{}*+?\\").find(c) != std::string_view::npos) escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// The pictures: every 5-bit value in each component somewhere, a square
// that moves, so that each frame differs from the one before.
std::vector<std::uint8_t> sample_animation(std::uint16_t speed = 0) {
  std::vector<std::unique_ptr<FrameCanvas>> pictures;
  std::vector<const FrameCanvas*> order;
  for (std::size_t k = 0; k < kPictures; ++k) {
    auto p = testing::blank_canvas();
    for (int y = 0; y < kCanvasHeight; ++y) {
      for (int x = 0; x < kCanvasWidth; ++x) {
        const auto r = static_cast<unsigned>(x % 32);
        const auto g = static_cast<unsigned>(y % 32);
        const auto b = static_cast<unsigned>((x / 32 + y / 32 + static_cast<int>(k)) % 32);
        p->at(x, y) = static_cast<HiColor>(r << 10 | g << 5 | b);
      }
    }
    for (int y = 0; y < 60; ++y) {
      for (int x = 0; x < 80; ++x) p->at(40 + 90 * static_cast<int>(k) + x, 200 + y) = 0x7FFF;
    }
    pictures.push_back(std::move(p));
    order.push_back(pictures.back().get());
  }
  return *anim::encode_animation(order, {.speed = speed});
}

// How far `shot` is from `frame` drawn into `area` of a black window by
// nearest neighbour; empty when they are equal.
std::string difference(const Png& shot, const Png& frame, const Rect& area) {
  if (!shot.ok || !frame.ok) return "no picture";
  int wrong = 0;
  std::string first;
  for (std::uint32_t y = 0; y < shot.height; ++y) {
    for (std::uint32_t x = 0; x < shot.width; ++x) {
      std::array<std::uint8_t, 3> expected = {0, 0, 0};
      const int ix = static_cast<int>(x) - area.x;
      const int iy = static_cast<int>(y) - area.y;
      if (ix >= 0 && iy >= 0 && ix < area.width && iy < area.height) {
        const auto sx = static_cast<std::uint32_t>((2 * ix + 1) * static_cast<int>(frame.width) /
                                                   (2 * area.width));
        const auto sy = static_cast<std::uint32_t>((2 * iy + 1) * static_cast<int>(frame.height) /
                                                   (2 * area.height));
        expected = frame.at(sx, sy);
      }
      if (shot.at(x, y) != expected && wrong++ == 0) {
        first = "first at " + std::to_string(x) + "," + std::to_string(y);
      }
    }
  }
  return wrong == 0 ? "" : std::to_string(wrong) + " pixels differ, " + first;
}

struct Session {
  ScratchDir dir;
  XServer x;
  std::string name = "MOVIE.FLI";
  std::string file = (dir / name).string();
  std::size_t frames = kPictures + 1;

  Session() { testing::write_file(file, sample_animation()); }
  // A file of its own, of `frame_count` frames, as `file_name`.
  Session(const std::string& file_name, std::span<const std::uint8_t> bytes,
          std::size_t frame_count)
      : name(file_name), file((dir / file_name).string()), frames(frame_count) {
    testing::write_file(file, bytes);
  }

  Program player(const std::vector<std::string>& options) const {
    std::vector<std::string> args = {"play", file};
    args.insert(args.end(), options.begin(), options.end());
    return {.path = ZOETRA_VIEW_BIN,
            .args = args,
            .environment = x.environment(),
            .time_limit = kLifetime};
  }
  StartedProgram play(const std::vector<std::string>& options) const {
    return start_program(player(options));
  }

  // The window whose whole title matches `title` (a regular expression).
  std::optional<std::string> window(const std::string& title) {
    std::optional<std::string> id;
    eventually([&] {
      const auto found = tool(x, {"xdotool", "search", "--name", "^" + title + "$"});
      if (found && !found->empty()) id = found->substr(0, found->find('\n'));
      return id.has_value();
    });
    return id;
  }
  std::optional<std::string> frame_window(std::size_t frame, bool paused) {
    return window(regex_escape(name + " - frame " + std::to_string(frame) + " of " +
                               std::to_string(frames) + (paused ? " (paused)" : "")));
  }

  Png screenshot(const std::string& id) {
    const auto shot = dir / "shot.png";
    if (!tool(x, {"import", "-window", id, "png:" + shot.string()})) return {};
    return read_png(shot);
  }

  // Empty once the window is `width` x `height` and shows `frame` fitted
  // into it; otherwise how it differed last. The title may name a frame
  // before the window shows it: one drawn before the window was on the
  // screen is drawn again when the window is exposed.
  std::string shows(const std::string& id, const Png& frame, int width, int height) {
    std::string last = "no screenshot";
    eventually([&] {
      const Png shot = screenshot(id);
      last =
          shot.width == static_cast<unsigned>(width) && shot.height == static_cast<unsigned>(height)
              ? difference(shot, frame,
                           share::fit_frame(width, height, static_cast<int>(frame.width),
                                            static_cast<int>(frame.height)))
              : "window is " + std::to_string(shot.width) + " x " + std::to_string(shot.height);
      return last.empty();
    });
    return last;
  }

  bool key(const std::string& id, const std::string& key_name) {
    return tool(x, {"xdotool", "windowfocus", "--sync", id}) &&
           tool(x, {"xdotool", "key", key_name});
  }
};

// CI sets ZOETRA_REQUIRE_X so that missing tools fail there rather than skip.
#define NEED_X(session)                                                                          \
  if (!on_path("Xvfb") || !on_path("xdotool") || !on_path("import")) {                           \
    if (std::getenv("ZOETRA_REQUIRE_X") != nullptr) FAIL() << "Xvfb, xdotool or import missing"; \
    GTEST_SKIP() << "the window tests need Xvfb, xdotool and ImageMagick's import "              \
                    "(tools/setup.sh installs them)";                                            \
  }                                                                                              \
  ASSERT_TRUE((session).x.running()) << "Xvfb did not start"

struct Stats {
  bool ok = false;
  std::size_t shown = 0;
  double seconds = 0;
  std::size_t late = 0;
};

// "shown 7 frames in 0.140 s: 50.0 frames a second, 0 late"
Stats parse_stats(const std::string& line) {
  Stats stats;
  char noun[8] = {};
  double rate = 0;
  int end = 0;
  stats.ok = std::sscanf(line.c_str(), "shown %zu %7s in %lf s: %lf frames a second, %zu late%n",
                         &stats.shown, noun, &stats.seconds, &rate, &stats.late, &end) == 5 &&
             line.substr(static_cast<std::size_t>(end)) == "\n";
  return stats;
}

// extract's pictures of `file`, frame by frame.
std::vector<Png> extracted(const ScratchDir& dir, const std::string& file, bool salvage = false) {
  std::filesystem::remove_all(dir / "frames");
  std::vector<std::string> args = {"extract", file, (dir / "frames").string()};
  if (salvage) args.push_back("--salvage");
  const auto result = testing::run(args);
  EXPECT_EQ(result.status, kExitOk) << result.err;
  std::vector<Png> frames;
  for (std::size_t k = 0;; ++k) {
    const auto path = dir / ("frames/frame000" + std::to_string(k) + ".png");
    if (!std::filesystem::exists(path)) break;
    frames.push_back(read_png(path));
  }
  return frames;
}

struct ShotCase {
  int scale;
  std::size_t frame;
};
// Test names and failure messages show the case, not its bytes.
void PrintTo(const ShotCase& c, std::ostream* out) {
  *out << "scale " << c.scale << ", frame " << c.frame;
}

class PlayScreenshot : public ::testing::TestWithParam<ShotCase> {};

TEST_P(PlayScreenshot, WindowShowsExtractsPicture) {
  Session s;
  NEED_X(s);
  const auto [scale, frame] = GetParam();
  const auto frames = extracted(s.dir, s.file);
  ASSERT_EQ(frames.size(), kPictures + 1);

  auto player =
      s.play({"--scale", std::to_string(scale), "--start", std::to_string(frame), "--paused"});
  const auto id = s.frame_window(frame, true);
  ASSERT_TRUE(id) << player.err_so_far();
  EXPECT_EQ(s.shows(*id, frames[frame], 640 * scale, 480 * scale), "");

  ASSERT_TRUE(s.key(*id, "q"));
  EXPECT_TRUE(ends_with(player, 0));
}

// FLI and FLC files at their own size, a 15-bit FLC among them: the first
// frame, one in the middle and the ring frame, each as extract writes it.
struct FamilyShot {
  std::string name;
  flic::Member member;
  int width;
  int height;
  int scale;
  bool words = false;  // a 15-bit FLC
};
// Test names and failure messages show the case, not its bytes.
void PrintTo(const FamilyShot& c, std::ostream* out) {
  *out << c.name;
}

class PlayFamily : public ::testing::TestWithParam<FamilyShot> {};

// The frames of a file of `counted` pictures and the ring frame: a square
// moving over a ramp, of indices or of 15-bit words.
template <typename Pixel>
std::vector<flic::Bytes> moving_square(const FamilyShot& c, std::size_t counted) {
  std::vector<std::vector<Pixel>> pictures;
  for (std::size_t k = 0; k < counted; ++k) {
    std::vector<Pixel> p(flic::row_start(c.height, c.width));
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const bool square = x / 8 == static_cast<int>(k) && y / 8 == 1;
        const int ramp = (x + 3 * y) % 200;
        p[flic::row_start(y, c.width) + static_cast<std::size_t>(x)] =
            sizeof(Pixel) == 1 ? static_cast<Pixel>(square ? 255 : ramp)
                               : static_cast<Pixel>(square ? 0x7FFF : ramp << 5 | (31 - ramp % 32));
      }
    }
    pictures.push_back(std::move(p));
  }
  std::vector<flic::Colour> palette(256);
  for (int i = 0; i < 256; ++i) {
    palette[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(i * 4 & 0xFC),
                                            static_cast<std::uint8_t>(252 - (i & 0x3F) * 4),
                                            static_cast<std::uint8_t>(i & 0xF0)};
  }
  const auto delta = [&](const std::vector<Pixel>& before, const std::vector<Pixel>& after) {
    if constexpr (sizeof(Pixel) == 1) {
      if (c.member == flic::Member::fli) return flic::lc(c.width, c.height, before, after);
    }
    return flic::ss2(c.width, c.height, before, after);
  };
  std::vector<flic::Bytes> first = {flic::brun(c.width, c.height, pictures[0])};
  if (!c.words) {
    first.insert(first.begin(), c.member == flic::Member::fli ? flic::colour_64({{0, palette}})
                                                              : flic::colour_256({{0, palette}}));
  }
  std::vector<flic::Bytes> frames = {flic::frame(first)};
  for (std::size_t k = 1; k < counted; ++k) {
    frames.push_back(flic::frame({delta(pictures[k - 1], pictures[k])}));
  }
  frames.push_back(flic::frame({delta(pictures.back(), pictures.front())}));  // the ring frame
  return frames;
}

TEST_P(PlayFamily, WindowShowsExtractsPictureAtTheFilesSize) {
  const FamilyShot& c = GetParam();
  constexpr std::size_t kCounted = 4;
  const auto frames = c.words ? moving_square<std::uint16_t>(c, kCounted)
                              : moving_square<std::uint8_t>(c, kCounted);
  const flic::Header header{c.member, c.width, c.height,
                            kCounted, 3,       static_cast<std::uint16_t>(c.words ? 15 : 8)};
  Session s(c.name, flic::file(header, frames), kCounted + 1);
  NEED_X(s);
  const auto shown = extracted(s.dir, s.file);
  ASSERT_EQ(shown.size(), kCounted + 1);
  for (const std::size_t frame : {std::size_t{0}, std::size_t{2}, kCounted}) {
    SCOPED_TRACE(frame);
    ASSERT_EQ(shown[frame].width, static_cast<unsigned>(c.width));
    auto player =
        s.play({"--scale", std::to_string(c.scale), "--start", std::to_string(frame), "--paused"});
    const auto id = s.frame_window(frame, true);
    ASSERT_TRUE(id) << player.err_so_far();
    EXPECT_EQ(s.shows(*id, shown[frame], c.width * c.scale, c.height * c.scale), "");
    ASSERT_TRUE(s.key(*id, "q"));
    EXPECT_TRUE(ends_with(player, 0));
  }
}

INSTANTIATE_TEST_SUITE_P(Members, PlayFamily,
                         ::testing::Values(FamilyShot{"A.FLI", flic::Member::fli, 320, 200, 1},
                                           FamilyShot{"B.FLC", flic::Member::flc, 66, 42, 3},
                                           FamilyShot{"C.FLC", flic::Member::flc, 50, 30, 2, true}),
                         [](const auto& param_info) {
                           if (param_info.param.words) return std::string("Flc15");
                           return std::string(param_info.param.member == flic::Member::fli ? "Fli"
                                                                                           : "Flc");
                         });

// How far `shot` is from `frame` drawn into `area` of a black window
// through the area filter (tests/support/reference_resize.h); empty when
// every pixel is one the exact resize allows.
std::string stretched_difference(const Png& shot, const Png& frame, const Rect& area) {
  if (!shot.ok || !frame.ok) return "no picture";
  const auto exact = zoetra::testing::area_resize(
      {static_cast<int>(frame.width), static_cast<int>(frame.height), frame.rgb}, area.width,
      area.height);
  int wrong = 0;
  std::string first;
  for (std::uint32_t y = 0; y < shot.height; ++y) {
    for (std::uint32_t x = 0; x < shot.width; ++x) {
      const int ix = static_cast<int>(x) - area.x;
      const int iy = static_cast<int>(y) - area.y;
      const bool inside = ix >= 0 && iy >= 0 && ix < area.width && iy < area.height;
      const auto got = shot.at(x, y);
      bool right = true;
      for (std::size_t c = 0; c < 3; ++c) {
        right = right && (inside ? zoetra::testing::allowed(
                                       exact.values[(static_cast<std::size_t>(iy) *
                                                         static_cast<std::size_t>(area.width) +
                                                     static_cast<std::size_t>(ix)) *
                                                        3 +
                                                    c],
                                       got[c])
                                 : got[c] == 0);
      }
      if (!right && wrong++ == 0) first = "first at " + std::to_string(x) + "," + std::to_string(y);
    }
  }
  return wrong == 0 ? "" : std::to_string(wrong) + " pixels differ, " + first;
}

// A 320 x 200 FLI at --aspect auto: 320 x 240 times the scale, and in a
// window of another shape the largest 4:3 area, each drawn through the
// area filter from the file's picture.
struct AspectShot {
  int scale;
  int width;  // the window resized to this, when not 0
  int height;
};
// Test names and failure messages show the case, not its bytes.
void PrintTo(const AspectShot& c, std::ostream* out) {
  *out << "scale " << c.scale;
  if (c.width != 0) *out << ", window " << c.width << " x " << c.height;
}

class PlayAspect : public ::testing::TestWithParam<AspectShot> {};

TEST_P(PlayAspect, TallPixelsAreDrawnAtFourThirds) {
  const AspectShot c = GetParam();
  constexpr int kWidth = 320;
  constexpr int kHeight = 200;
  std::vector<flic::Indices> pictures;
  for (int k = 0; k < 2; ++k) {
    flic::Indices p(std::size_t{kWidth} * kHeight);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        p[static_cast<std::size_t>(y * kWidth + x)] =
            static_cast<std::uint8_t>((x / 7 + y / 3 + k) % 5);
      }
    }
    pictures.push_back(std::move(p));
  }
  const std::vector<flic::Colour> palette = {
      {0, 0, 0}, {252, 252, 252}, {200, 40, 8}, {16, 96, 232}, {8, 180, 60}};
  const std::vector<flic::Bytes> frames = {
      flic::frame({flic::colour_64({{0, palette}}), flic::brun(kWidth, kHeight, pictures[0])}),
      flic::frame({flic::lc(kWidth, kHeight, pictures[0], pictures[1])}),
      flic::frame({flic::lc(kWidth, kHeight, pictures[1], pictures[0])})};
  Session s("TALL.FLI", flic::file({flic::Member::fli, kWidth, kHeight, 2, 5}, frames), 3);
  NEED_X(s);
  const auto shown = extracted(s.dir, s.file);
  ASSERT_EQ(shown.size(), 3u);
  auto player =
      s.play({"--aspect", "auto", "--scale", std::to_string(c.scale), "--start", "1", "--paused"});
  const auto id = s.frame_window(1, true);
  ASSERT_TRUE(id) << player.err_so_far();
  int width = kWidth * c.scale;
  int height = 240 * c.scale;
  if (c.width != 0) {
    ASSERT_TRUE(tool(s.x, {"xdotool", "windowmove", "--sync", *id, "0", "0"}));
    ASSERT_TRUE(tool(s.x, {"xdotool", "windowsize", "--sync", *id, std::to_string(c.width),
                           std::to_string(c.height)}));
    width = c.width;
    height = c.height;
  }
  std::string last = "no screenshot";
  eventually([&] {
    const Png shot = s.screenshot(*id);
    last =
        shot.width == static_cast<unsigned>(width) && shot.height == static_cast<unsigned>(height)
            ? stretched_difference(shot, shown[1], share::fit_frame(width, height, 320, 240))
            : "window is " + std::to_string(shot.width) + " x " + std::to_string(shot.height);
    return last.empty();
  });
  EXPECT_EQ(last, "");
  ASSERT_TRUE(s.key(*id, "q"));
  EXPECT_TRUE(ends_with(player, 0));
}

INSTANTIATE_TEST_SUITE_P(Windows, PlayAspect,
                         ::testing::Values(AspectShot{1, 0, 0}, AspectShot{2, 0, 0},
                                           AspectShot{1, 1000, 500}),
                         [](const auto& param_info) {
                           return "Scale" + std::to_string(param_info.param.scale) +
                                  (param_info.param.width != 0 ? "Resized" : "");
                         });

INSTANTIATE_TEST_SUITE_P(FramesAndScales, PlayScreenshot,
                         ::testing::Values(ShotCase{1, 0}, ShotCase{1, 3}, ShotCase{1, 6},
                                           ShotCase{2, 0}, ShotCase{2, 3}, ShotCase{2, 6}),
                         [](const auto& param_info) {
                           return "Scale" + std::to_string(param_info.param.scale) + "Frame" +
                                  std::to_string(param_info.param.frame);
                         });

TEST(Play, KeysStepPauseAndQuit) {
  Session s;
  NEED_X(s);
  const auto frames = extracted(s.dir, s.file);
  auto player = s.play({"--scale", "1", "--paused", "--fps", "20"});
  auto id = s.frame_window(0, true);
  ASSERT_TRUE(id) << player.err_so_far();

  struct Step {
    std::string key;
    std::size_t frame;
  };
  // Left from the key frame goes to the closing frame; after it comes frame 1.
  for (const Step& step : std::vector<Step>{{"Right", 1},
                                            {"Right", 2},
                                            {"period", 3},
                                            {"Left", 2},
                                            {"comma", 1},
                                            {"Home", 0},
                                            {"Left", 6},
                                            {"Right", 1},
                                            {"Right", 2}}) {
    SCOPED_TRACE(step.key);
    ASSERT_TRUE(s.key(*id, step.key));
    ASSERT_TRUE(s.frame_window(step.frame, true));
  }
  EXPECT_EQ(s.shows(*id, frames[2], 640, 480), "");

  // Playing, the frames go on by themselves (the title may pass over a
  // frame, and a poll may miss one, so any frame but the one paused at
  // will do); paused again, the window holds the frame its title names.
  ASSERT_TRUE(s.key(*id, "space"));
  EXPECT_TRUE(s.window(R"(MOVIE\.FLI - frame [013-6] of 7)"));
  ASSERT_TRUE(s.key(*id, "space"));
  std::optional<std::size_t> held;
  EXPECT_TRUE(eventually([&] {
    const auto name = tool(s.x, {"xdotool", "getwindowname", *id});
    for (std::size_t k = 0; name && k <= kPictures; ++k) {
      if (*name == "MOVIE.FLI - frame " + std::to_string(k) + " of 7 (paused)\n") held = k;
    }
    return held.has_value();
  }));
  ASSERT_TRUE(held);
  EXPECT_EQ(s.shows(*id, frames[*held], 640, 480), "");

  ASSERT_TRUE(s.key(*id, "q"));
  EXPECT_TRUE(ends_with(player, 0));
}

TEST(Play, OnceEndsAfterTheClosingFrame) {
  Session s;
  NEED_X(s);
  Program player = s.player({"--scale", "1", "--once", "--fps", "50", "--stats"});
  player.time_limit = kPatience;
  const Outcome o = run_program(player);
  ASSERT_TRUE(o.exited && o.status == 0) << o.describe();
  const Stats stats = parse_stats(o.out);
  ASSERT_TRUE(stats.ok) << o.out;
  // Every frame was either shown or passed over, and the last slot took
  // its 20 ms: seven slots in all.
  EXPECT_EQ(stats.shown + stats.late, kPictures + 1) << o.out;
  EXPECT_GE(stats.seconds, 0.139) << o.out;
  EXPECT_EQ(o.err, "");
}

struct ResizeCase {
  int width;
  int height;
};
// Test names and failure messages show the case, not its bytes.
void PrintTo(const ResizeCase& c, std::ostream* out) {
  *out << c.width << " x " << c.height;
}

class PlayResized : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(PlayResized, PictureKeepsItsShapeCentredOnBlack) {
  Session s;
  NEED_X(s);
  const auto frames = extracted(s.dir, s.file);
  auto player = s.play({"--scale", "1", "--start", "3", "--paused"});
  const auto id = s.frame_window(3, true);
  ASSERT_TRUE(id) << player.err_so_far();
  const auto [width, height] = GetParam();
  // At the screen's corner, so that all of the larger window can be seen.
  ASSERT_TRUE(tool(s.x, {"xdotool", "windowmove", "--sync", *id, "0", "0"}));
  ASSERT_TRUE(tool(s.x, {"xdotool", "windowsize", "--sync", *id, std::to_string(width),
                         std::to_string(height)}));
  EXPECT_EQ(s.shows(*id, frames[3], width, height), "");
  ASSERT_TRUE(s.key(*id, "Escape"));
  EXPECT_TRUE(ends_with(player, 0));
}

INSTANTIATE_TEST_SUITE_P(Sizes, PlayResized,
                         ::testing::Values(ResizeCase{1600, 960}, ResizeCase{1280, 1200},
                                           ResizeCase{1000, 500}, ResizeCase{700, 900}),
                         [](const auto& param_info) {
                           return std::to_string(param_info.param.width) + "x" +
                                  std::to_string(param_info.param.height);
                         });

// The screen of the test's X server is 1920 x 1200: the picture 1600 x 1200
// in the middle; F goes back to the window, 1 to the first scale.
TEST(Play, FullScreenFillsTheScreenTheSameWay) {
  Session s;
  NEED_X(s);
  const auto frames = extracted(s.dir, s.file);
  auto player = s.play({"--scale", "2", "--start", "3", "--paused", "--fullscreen"});
  const auto id = s.frame_window(3, true);
  ASSERT_TRUE(id) << player.err_so_far();
  struct Step {
    std::string key;
    int width, height;
  };
  for (const Step& step : std::vector<Step>{
           {"", 1920, 1200}, {"f", 1280, 960}, {"F11", 1920, 1200}, {"1", 640, 480}}) {
    SCOPED_TRACE(step.key);
    if (!step.key.empty()) {
      ASSERT_TRUE(s.key(*id, step.key));
    }
    EXPECT_EQ(s.shows(*id, frames[3], step.width, step.height), "");
  }
  ASSERT_TRUE(s.key(*id, "q"));
  EXPECT_TRUE(ends_with(player, 0));
}

// Without a window system the player says why in one line, and never plays
// into nothing, unless the user asked for such a driver by name.
TEST(Play, NoDisplayIsOneLineAndStatusOne) {
  ScratchDir dir;
  const std::string file = (dir / "MOVIE.FLI").string();
  testing::write_file(file, sample_animation());
  struct Case {
    Environment env;
    int status;
    std::string err;
  };
  for (const Case& c : std::vector<Case>{
           {{}, 1, "zoetra-view: no display to play in: DISPLAY is not set\n"},
           {{{"DISPLAY", ""}}, 1, "zoetra-view: no display to play in: DISPLAY is not set\n"},
           {{{"DISPLAY", ":9999"}},
            1,
            "zoetra-view: no display to play in: cannot reach the X server at DISPLAY=:9999\n"},
           {{{"SDL_VIDEODRIVER", "dummy"}}, 0, ""}}) {
    SCOPED_TRACE(c.env.empty() ? "nothing" : c.env[0].first + "=" + c.env[0].second.value());
    Environment env = environment_for(std::nullopt);
    env.insert(env.end(), c.env.begin(), c.env.end());
    const Outcome o = run_program({.path = ZOETRA_VIEW_BIN,
                                   .args = {"play", file, "--once", "--fps", "100"},
                                   .environment = env,
                                   .time_limit = kPatience});
    EXPECT_TRUE(o.exited && o.status == c.status) << o.describe();
    EXPECT_EQ(o.err, c.err);
  }
}

#if defined(ZOETRA_HAVE_X11)
std::vector<unsigned char> g_errors_seen;  // request codes, by the handler before the filter

int record_error(Display*, XErrorEvent* error) {
  g_errors_seen.push_back(error->request_code);
  return 0;
}

// SDL's message to a window already gone is passed over; other errors, even
// about the same window, still reach the handler there was before.
TEST(Play, XErrorsOfAWindowGoneOnlyForItsMessages) {
  Session s;
  NEED_X(s);
  Display* display = XOpenDisplay(s.x.display().c_str());
  ASSERT_NE(display, nullptr);
  g_errors_seen.clear();
  const auto before = XSetErrorHandler(record_error);
  XEvent message{};
  message.xclient.type = ClientMessage;
  message.xclient.format = 32;
  {
    const XErrorFilter filter;
    const Window gone =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(display, gone);
    message.xclient.window = gone;
    XSendEvent(display, gone, False, NoEventMask, &message);
    XSync(display, False);
    XMapWindow(display, gone);
    XSync(display, False);
  }
  // Gone with the filter: the handler before is back.
  XSendEvent(display, 0x7ffffff, False, NoEventMask, &message);
  XSync(display, False);
  XSetErrorHandler(before);
  XCloseDisplay(display);
  EXPECT_EQ(g_errors_seen, (std::vector<unsigned char>{X_MapWindow, X_SendEvent}));
}
#endif

struct DamageCase {
  std::string name;
  int cut_in_frame;  // -1: junk after the last frame
  std::size_t good;  // frames before the fault
};
// Test names and failure messages show the case, not its bytes.
void PrintTo(const DamageCase& c, std::ostream* out) {
  *out << c.name;
}

class PlayDamaged : public ::testing::TestWithParam<DamageCase> {};

std::vector<std::uint8_t> damaged(const DamageCase& c) {
  auto bytes = sample_animation();
  if (c.cut_in_frame < 0) {
    bytes.insert(bytes.end(), {1, 2, 3});
    return bytes;
  }
  const auto offsets = zoetra::testing::frame_offsets(bytes);
  EXPECT_GT(offsets.size(), static_cast<std::size_t>(c.cut_in_frame));
  bytes.resize(offsets.at(static_cast<std::size_t>(c.cut_in_frame)) + 100);
  return bytes;
}

// Refused as check refuses it, before any window opens (here there is not
// even a display); --salvage plays what comes before the fault.
TEST_P(PlayDamaged, RefusedBeforeAWindowOrSalvaged) {
  const DamageCase& c = GetParam();
  Session s;
  testing::write_file(s.file, damaged(c));
  const anim::ReadStatus read = anim::walk_animation(testing::read_file(s.file)).status;
  ASSERT_FALSE(read);
  const std::string fault_line = "zoetra-view: " + s.file + ": invalid at byte " +
                                 std::to_string(read.error().offset) + ": " + read.error().reason();
  const auto run = [](Program program) {
    program.time_limit = kPatience;
    return run_program(program);
  };
  {
    Program no_display = s.player({});
    no_display.environment = environment_for(std::nullopt);
    const Outcome o = run(no_display);
    EXPECT_TRUE(o.exited && o.status == 1) << o.describe();
    EXPECT_EQ(o.err, fault_line + "\n");
  }

  NEED_X(s);
  const Outcome refused = run(s.player({}));
  EXPECT_TRUE(refused.exited && refused.status == 1) << refused.describe();
  EXPECT_EQ(refused.err, fault_line + "\n");

  const Outcome salvaged = run(s.player({"--salvage", "--once", "--fps", "100", "--stats"}));
  if (c.good == 0) {
    EXPECT_TRUE(salvaged.exited && salvaged.status == 1) << salvaged.describe();
    EXPECT_EQ(salvaged.err, fault_line + "\n");
    return;
  }
  EXPECT_TRUE(salvaged.exited && salvaged.status == 0) << salvaged.describe();
  EXPECT_EQ(salvaged.err,
            fault_line + " (playing the " + std::to_string(c.good) + " frames before it)\n");
  const Stats stats = parse_stats(salvaged.out);
  ASSERT_TRUE(stats.ok) << salvaged.out;
  EXPECT_EQ(stats.shown + stats.late, c.good) << salvaged.out;

  // The last good frame, as extract --salvage writes it; none past it.
  const auto frames = extracted(s.dir, s.file, true);
  ASSERT_EQ(frames.size(), c.good);
  auto player =
      s.play({"--salvage", "--scale", "1", "--start", std::to_string(c.good - 1), "--paused"});
  const auto id = s.window(regex_escape("MOVIE.FLI - frame " + std::to_string(c.good - 1) + " of " +
                                        std::to_string(c.good) + " (paused)"));
  ASSERT_TRUE(id) << player.err_so_far();
  EXPECT_EQ(s.shows(*id, frames.back(), 640, 480), "");
  ASSERT_TRUE(s.key(*id, "q"));
  EXPECT_TRUE(ends_with(player, 0));
  const Outcome past = run(s.player({"--salvage", "--start", std::to_string(c.good)}));
  EXPECT_TRUE(past.exited && past.status == 2) << past.describe();
}

INSTANTIATE_TEST_SUITE_P(Damages, PlayDamaged,
                         ::testing::Values(DamageCase{"CutInTheKeyFrame", 0, 0},
                                           DamageCase{"CutInFrameFour", 4, 4},
                                           DamageCase{"JunkAfterTheLastFrame", -1, 7}),
                         [](const auto& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace zoetra::view
