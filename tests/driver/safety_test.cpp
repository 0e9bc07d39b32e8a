// Everyday mistakes, end to end with the built program in a scratch folder:
// whatever goes wrong, every file that was there before is left byte for
// byte as it was and nothing is left behind but the animations a run was
// asked to make. Signals end a run the same way.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "anim/reader.h"
#include "common/canvas.h"
#include "tests/support/converter_console.h"
#include "tests/support/device_tap.h"
#include "tests/support/program.h"
#include "tests/support/scratch_dir.h"
#include "tools/targa_file.h"

namespace zoetra::driver {
namespace {

namespace fs = std::filesystem;
using zoetra::testing::kBanner;
using zoetra::testing::kCannotOpen;
using zoetra::testing::kUnknownType;
using zoetra::testing::kUsage;
using zoetra::testing::Outcome;
using zoetra::testing::Program;
using zoetra::testing::read_file;
using zoetra::testing::reading;
using zoetra::testing::ScratchDir;
using zoetra::testing::solid_targa;
using zoetra::testing::StandardOutput;
using zoetra::testing::start_program;
using zoetra::testing::write_file;
using zoetra::testing::writes_beside;

// One page: the least a pipe holds, so that a run whose console is not read
// soon waits in its progress lines.
constexpr int kSmallPipe = 4096;

std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

std::string banner_twice() {
  return std::string(kBanner) + std::string(kBanner);
}

// The converter run in `folder`, its console a small pipe.
Program converter(const fs::path& folder, std::vector<std::string> arguments) {
  return {.path = ZOETRA_PROGRAM,
          .args = std::move(arguments),
          .folder = folder,
          .pipe_size = kSmallPipe};
}

// A made-up id of a user who runs the converter on files made by another;
// no account need exist.
constexpr int kOtherUser = 4243;

// `program` run by a user other than the test's files' owner: under another
// user id when the test runs as root, as the test's own user otherwise (who
// is then no more privileged than any other).
Program as_other_user(Program program) {
  if (::geteuid() != 0) return program;
  const std::string id = std::to_string(kOtherUser);
  std::vector<std::string> args = {"--reuid=" + id, "--regid=" + id, "--clear-groups", "--",
                                   program.path.string()};
  args.insert(args.end(), program.args.begin(), program.args.end());
  program.path = "/usr/bin/setpriv";
  program.args = std::move(args);
  return program;
}

// What a path is on disk, compared before and after a run.
struct Entry {
  std::string kind;  // "file", "link", "folder" or "other"
  std::string content;
  friend bool operator==(const Entry&, const Entry&) = default;
};
void PrintTo(const Entry& entry, std::ostream* out) {
  *out << entry.kind << " of " << entry.content.size() << " bytes";
}
using Snapshot = std::map<std::string, Entry>;

Snapshot snapshot(const fs::path& root) {
  Snapshot found;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const fs::path& path = it->path();
    const std::string key = fs::relative(path, root).string();
    if (it->is_symlink()) {
      found[key] = {"link", fs::read_symlink(path).string()};
    } else if (it->is_regular_file()) {
      const auto bytes = read_file(path);
      found[key] = {"file", std::string(bytes.begin(), bytes.end())};
    } else if (it->is_directory()) {
      found[key] = {"folder", ""};
    } else {
      found[key] = {"other", ""};
    }
  }
  return found;
}

class Safety : public ::testing::Test {
 public:
  const fs::path& dir() const { return dir_.path(); }
  void picture(const std::string& name, HiColor colour, int side = 8) const {
    write_file(dir_ / name, solid_targa(side, side, colour));
  }
  void pictures(const std::string& prefix, int count, int digits = 3) const {
    for (int i = 0; i < count; ++i) {
      std::string number = std::to_string(i);
      number.insert(
          0, static_cast<std::size_t>(std::max(0, digits - static_cast<int>(number.size()))), '0');
      picture(prefix + number + ".tga", static_cast<HiColor>(i * 37 % 0x8000));
    }
  }
  // An earlier run's animation under `name`.
  void earlier_animation(const std::string& name) const {
    fs::create_directory(dir_ / "earlier");
    picture("earlier/e1.tga", 0x7C00);
    picture("earlier/e2.tga", 0x03E0);
    const Outcome made =
        start_program(converter(dir_.path(), {"earlier/e*", "earlier/made", "/speed=9"})).wait();
    ASSERT_EQ(made.status, 0) << made.describe();
    fs::rename(dir_ / "earlier/MADE.FLI", dir_ / name);
    fs::remove_all(dir_ / "earlier");
  }

  static void expect_animation(const fs::path& path) {
    const auto bytes = read_file(path);
    const anim::ReadStatus read = anim::walk_animation(bytes).status;
    EXPECT_TRUE(read) << path << ": " << (read ? "" : read.error().reason());
  }

  // Files in `made` are animations the run was asked to make; everything
  // else is as before, and nothing new is left.
  void expect_only_made(const Snapshot& before, const std::set<std::string>& made) const {
    const Snapshot after = snapshot(dir_.path());
    for (const auto& [path, entry] : before) {
      if (made.contains(path)) continue;
      const auto now = after.find(path);
      if (now == after.end()) {
        ADD_FAILURE() << path << " is gone";
      } else if (!(now->second == entry)) {
        ADD_FAILURE() << path << " was changed";
      }
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    for (const auto& [path, entry] : after) {
      if (made.contains(path)) {
        expect_animation(dir_ / path);
        // A new file gets what the umask leaves of read and write for all.
        if (!before.contains(path)) {
          EXPECT_EQ(static_cast<mode_t>(fs::status(dir_ / path).permissions()), 0666 & ~mask)
              << path;
        }
      } else if (!before.contains(path)) {
        ADD_FAILURE() << path << " was left behind";
      }
    }
    for (const auto& path : made) EXPECT_TRUE(after.contains(path)) << path << " was not made";
  }

 protected:
  ScratchDir dir_;
};

struct Mistake {
  const char* what;
  std::function<void(const Safety&)> before;
  std::function<std::vector<std::string>(const fs::path&)> arguments;
  StandardOutput console = StandardOutput::captured;
  std::optional<std::uint64_t> file_limit = std::nullopt;
  int status = 1;
  std::function<std::string(const fs::path&)> out;  // the whole console; empty: only its end
  std::string out_ends = {};
  std::set<std::string> made = {};
  bool as_root = false;  // gives files to other users, which only root may
  // Run by a user other than the one who made the files.
  bool other_user = false;
};

// A made-up id of another user; no account need exist.
constexpr uid_t kPlanter = 4242;

// A sticky folder anyone may write to (as /tmp is) at `shared`, a folder
// only its owner may enter at `victim`, and in the first a link to `to` in
// the second, planted there by another user.
void plant_link(const fs::path& shared, const fs::path& victim, const std::string& name,
                const std::string& to) {
  fs::create_directories(shared);
  fs::create_directories(victim);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  ASSERT_EQ(::chmod(victim.c_str(), 0700), 0);
  fs::create_symlink(fs::relative(victim, shared) / to, shared / name);
  ASSERT_EQ(::lchown((shared / name).c_str(), kPlanter, kPlanter), 0);
}

std::function<std::vector<std::string>(const fs::path&)> args(std::vector<std::string> list) {
  return [list](const fs::path&) { return list; };
}
std::function<std::string(const fs::path&)> shows(std::string text) {
  return [text](const fs::path&) { return text; };
}

TEST_F(Safety, MistakesLeaveEveryFileAsItWas) {
  const std::string left_alone = "NOTES.TXT is not an animation file; it was left alone.\n";
  const std::string too_many = "Too many input files (at most 1600).\n";
  const Mistake mistakes[] = {
      {"an unquoted wildcard expanded to two pictures",
       [](const Safety& m) {
         m.picture("FRAME01.TGA", 1);
         m.picture("FRAME02.TGA", 2);
       },
       args({"FRAME01.TGA", "FRAME02.TGA"}), StandardOutput::captured, std::nullopt, 1,
       shows(banner_twice() + std::string(kUsage) + "\n" +
             "The shell expanded the wildcard: quote the pattern, as in zoetra 'frame*' movie\n")},
      {"an output named like a picture, in any case, that does not exist",
       [](const Safety& m) { m.picture("f1.tga", 1); }, args({"f*", "movie.Tga"}),
       StandardOutput::captured, std::nullopt, 1,
       shows(banner_twice() + std::string(kUsage) + "\n")},
      {"a typo in the pattern, with an earlier animation",
       [](const Safety& m) {
         m.picture("shot_1.tga", 1);
         m.earlier_animation("MOVIE.FLI");
       },
       args({"shto_*", "movie"}), StandardOutput::captured, std::nullopt, 1,
       shows(std::string(kBanner) + "Reading  \nCan't open file.\n(no file matches SHTO_*.TGA)\n")},
      {"more than 1600 matches, with an earlier animation",
       [](const Safety& m) {
         m.pictures("f", 1601, 4);
         m.earlier_animation("MOVIE.FLI");
       },
       args({"f*", "movie"}), StandardOutput::captured, std::nullopt, 1,
       shows(banner_twice() + too_many)},
      {"a picture that fails late in the run",
       [](const Safety& m) {
         m.pictures("f", 4, 1);
         write_file(m.dir() / "f4.tga", std::vector<std::uint8_t>(18, 0xFF));
         m.earlier_animation("MOVIE.FLI");
       },
       args({"f*", "movie"}), StandardOutput::captured, std::nullopt, 1,
       shows(std::string(kBanner) + reading("f0.tga") + reading("f1.tga") + reading("f2.tga") +
             reading("f3.tga") + "Reading f4.tga " + std::string(kUnknownType))},
      {"a picture that fails late in a quiet run: only it is named",
       [](const Safety& m) {
         m.pictures("f", 4, 1);
         write_file(m.dir() / "f4.tga", std::vector<std::uint8_t>(18, 0xFF));
         m.earlier_animation("MOVIE.FLI");
       },
       args({"f*", "movie", "--quiet"}), StandardOutput::captured, std::nullopt, 1,
       shows("Reading f4.tga " + std::string(kUnknownType))},
      {"a disk that fills up",
       [](const Safety& m) {
         m.pictures("f", 3, 1);
         m.earlier_animation("MOVIE.FLI");
       },
       args({"f*", "movie"}),
       StandardOutput::captured,
       200,
       1,
       {},
       "\nCan't write file.\n"},
      {"more than 1600 matches and an output that is one of them",
       [](const Safety& m) {
         m.pictures("f", 1601, 4);
         write_file(m.dir() / "FNOTES.DAT", std::vector<std::uint8_t>{'h', 'i'});
       },
       args({"f*.*", "./fnotes.dat"}), StandardOutput::captured, std::nullopt, 1,
       shows(banner_twice() + "./FNOTES.DAT is not an animation file; it was left alone.\n")},
      {"an existing file that is not an animation",
       [](const Safety& m) {
         m.picture("shot1.tga", 1);
         write_file(m.dir() / "NOTES.TXT", std::vector<std::uint8_t>{'t', 'o', ' ', 'd', 'o'});
       },
       args({"shot*", "notes.txt"}), StandardOutput::captured, std::nullopt, 1,
       shows(banner_twice() + left_alone)},
      {"standard output closed",
       [](const Safety& m) { m.pictures("f", 3, 1); },
       args({"f*", "movie"}),
       StandardOutput::closed,
       std::nullopt,
       0,
       shows(""),
       "",
       {"MOVIE.FLI"}},
      {"a console reader that has gone",
       [](const Safety& m) { m.pictures("f", 3, 1); },
       args({"f*", "movie"}),
       StandardOutput::broken,
       std::nullopt,
       0,
       shows(""),
       "",
       {"MOVIE.FLI"}},
      {"an unknown option beginning with -", [](const Safety& m) { m.pictures("f", 2, 1); },
       args({"f*", "-z"}), StandardOutput::captured, std::nullopt, 1,
       shows(std::string(kBanner) + std::string(kUsage) +
             "\n(-z is not an option: zoetra --help lists them)\n")},
      {"--dither is the option, not a name",
       [](const Safety& m) { m.pictures("f", 2, 1); },
       args({"f*", "--dither"}),
       StandardOutput::captured,
       std::nullopt,
       0,
       shows(std::string(kBanner) + reading("f0.tga") + reading("f1.tga") + reading("f0.tga")),
       "",
       {"ZOETRA.FLI"}},
      {"absolute paths without --",
       [](const Safety& m) {
         fs::create_directory(m.dir() / "in");
         m.picture("in/a.tga", 1);
       },
       [](const fs::path& dir) {
         return std::vector<std::string>{(dir / "in/a*").string(), (dir / "movie").string()};
       },
       StandardOutput::captured,
       std::nullopt,
       0,
       [](const fs::path& dir) {
         const std::string name = (dir / "in/a.tga").string();
         return std::string(kBanner) + reading(name) + reading(name);
       },
       "",
       {"MOVIE.FLI"}},
      {"folders sub/ and SUB/: the one typed wins",
       [](const Safety& m) {
         fs::create_directory(m.dir() / "sub");
         fs::create_directory(m.dir() / "SUB");
         m.picture("sub/f1.tga", 1);
         m.picture("SUB/f1.tga", 2);
       },
       args({"sub/f*", "sub/out"}),
       StandardOutput::captured,
       std::nullopt,
       0,
       shows(std::string(kBanner) + reading("sub/f1.tga") + reading("sub/f1.tga")),
       "",
       {"sub/OUT.FLI"}},
      {"1600 pictures and a pattern that also matches the earlier output",
       [](const Safety& m) {
         m.pictures("f", 1600, 4);
         m.earlier_animation("F.FLI");
       },
       args({"*.*", "f"}),
       StandardOutput::captured,
       std::nullopt,
       0,
       {},
       reading("f0000.tga"),
       {"F.FLI"}},
      {"an output name of 250 bytes",
       [](const Safety& m) { m.pictures("f", 2, 1); },
       args({"f*", std::string(246, 'N')}),
       StandardOutput::captured,
       std::nullopt,
       0,
       {},
       reading("f0.tga"),
       {std::string(246, 'N') + ".FLI"}},
      {"an output that is a named pipe with no reader",
       [](const Safety& m) {
         m.pictures("f", 2, 1);
         ASSERT_EQ(::mkfifo((m.dir() / "OUT.FLI").c_str(), 0644), 0);
       },
       args({"f*", "out"}), StandardOutput::captured, std::nullopt, 1,
       shows(banner_twice() + "Can't open OUT.FLI for output.\n(it is a named pipe)\n")},
      {"an output folder that does not exist", [](const Safety& m) { m.pictures("f", 2, 1); },
       args({"f*", "out/mymovie"}), StandardOutput::captured, std::nullopt, 1,
       shows(banner_twice() + "Can't open out/MYMOVIE.FLI for output.\n(no folder 'out')\n")},
      {"an earlier output that may not be read, in a folder typed in small letters",
       [](const Safety& m) {
         m.pictures("f", 2, 1);
         fs::create_directories(m.dir() / "sub/dir");
         m.earlier_animation("sub/dir/N.FLI");
         fs::permissions(m.dir() / "sub/dir", fs::perms::all);
         fs::permissions(m.dir() / "sub/dir/N.FLI", fs::perms::none);
       },
       args({"f*", "sub/dir/n"}),
       StandardOutput::captured,
       std::nullopt,
       1,
       shows(banner_twice() +
             "Can't open sub/dir/N.FLI for output.\n(permission denied: N.FLI may not be read)\n"),
       {},
       {},
       false,
       true},
      {"a folder that may not be written",
       [](const Safety& m) {
         m.pictures("f", 2, 1);
         fs::create_directory(m.dir() / "ro");
         fs::permissions(m.dir() / "ro", fs::perms::owner_all | fs::perms::group_read |
                                             fs::perms::group_exec | fs::perms::others_read |
                                             fs::perms::others_exec);
       },
       args({"f*", "ro/movie"}),
       StandardOutput::captured,
       std::nullopt,
       1,
       shows(banner_twice() +
             "Can't open ro/MOVIE.FLI for output.\n(permission denied: 'ro' may not be written)\n"),
       {},
       {},
       false,
       true},
      {"an output name over the longest a name may have",
       [](const Safety& m) { m.pictures("f", 2, 1); }, args({"f*", std::string(300, 'n')}),
       StandardOutput::captured, std::nullopt, 1,
       shows(
           banner_twice() + "Can't open " + std::string(300, 'N') +
           ".FLI for output.\n(the name is 304 bytes long, more than the 255 a name may have)\n")},
      {"an output path spelled longer than a path may be, that leads to a short one",
       [](const Safety& m) { m.pictures("f", 2, 1); },
       args({"f*", repeated("./", 2100) + "movie"}),
       StandardOutput::captured,
       std::nullopt,
       0,
       shows(std::string(kBanner) + reading("f0.tga") + reading("f1.tga") + reading("f0.tga")),
       "",
       {"MOVIE.FLI"}},
      {"an output that leads to a device is written directly",
       [](const Safety& m) {
         m.pictures("f", 2, 1);
         // A null device of the test's own where nodes can be made.
         const fs::path null = m.dir() / "null";
         const bool own = ::mknod(null.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
         fs::create_symlink(own ? null : fs::path("/dev/null"), m.dir() / "OUT.FLI");
       },
       args({"f*", "out"}), StandardOutput::captured, std::nullopt, 0,
       shows(std::string(kBanner) + reading("f0.tga") + reading("f1.tga") + reading("f0.tga"))},
      {"an earlier animation that is read-only",
       [](const Safety& m) {
         m.pictures("f", 2, 1);
         m.earlier_animation("MOVIE.FLI");
         ASSERT_EQ(::chmod((m.dir() / "MOVIE.FLI").c_str(), 0444), 0);
       },
       args({"f*", "movie"}), StandardOutput::captured, std::nullopt, 1,
       shows(banner_twice() + "Can't open MOVIE.FLI for output.\n(it is read-only (mode 0444))\n")},
      {"another user's link in a sticky folder, to root's own animation",
       [](const Safety& m) {
         m.pictures("f", 2, 1);
         fs::create_directory(m.dir() / "victim");
         m.earlier_animation("victim/MOVIE.FLI");
         plant_link(m.dir() / "st", m.dir() / "victim", "MOVIE.FLI", "MOVIE.FLI");
       },
       args({"f*", "st/movie"}),
       StandardOutput::captured,
       std::nullopt,
       1,
       shows(banner_twice() +
             "Can't open st/MOVIE.FLI for output.\n('st/MOVIE.FLI' is another user's link in a "
             "sticky folder anyone may write to; it is not followed)\n"),
       {},
       {},
       true},
      {"another user's dangling link in a sticky folder, into root's own folder",
       [](const Safety& m) {
         m.pictures("f", 2, 1);
         plant_link(m.dir() / "st", m.dir() / "victim", "MOVIE.FLI", "NEW.FLI");
       },
       args({"f*", "st/movie"}),
       StandardOutput::captured,
       std::nullopt,
       1,
       shows(banner_twice() +
             "Can't open st/MOVIE.FLI for output.\n('st/MOVIE.FLI' is another user's link in a "
             "sticky folder anyone may write to; it is not followed)\n"),
       {},
       {},
       true},
      {"another user's animation in a sticky folder of a third's",
       [](const Safety& m) {
         m.pictures("f", 2, 1);
         fs::create_directory(m.dir() / "st");
         ASSERT_EQ(::chmod((m.dir() / "st").c_str(), 01777), 0);
         m.earlier_animation("st/MOVIE.FLI");
         ASSERT_EQ(::chown((m.dir() / "st/MOVIE.FLI").c_str(), kPlanter, kPlanter), 0);
       },
       args({"f*", "st/movie"}),
       StandardOutput::captured,
       std::nullopt,
       1,
       shows(banner_twice() +
             "Can't open st/MOVIE.FLI for output.\n(it belongs to another user, in a sticky "
             "folder that is not yours)\n"),
       {},
       {},
       true,
       true},
  };
  for (const Mistake& m : mistakes) {
    SCOPED_TRACE(m.what);
    if (m.as_root && ::geteuid() != 0) {
      std::cout << "skipped, for root only: " << m.what << "\n";
      continue;
    }
    fs::remove_all(dir());
    fs::create_directory(dir());
    m.before(*this);
    const Snapshot before = snapshot(dir());
    Program program = converter(dir(), m.arguments(dir()));
    if (m.other_user) program = as_other_user(std::move(program));
    program.console = m.console;
    program.file_size_limit = m.file_limit;
    const Outcome ended = start_program(program).wait();
    EXPECT_TRUE(ended.exited);
    EXPECT_EQ(ended.status, m.status) << ended.out;
    // Errors come last, on standard error; a finished run ends with its
    // closing line, which the end-to-end tests look at.
    std::string out = ended.out;
    if (ended.status == 0 && !out.empty()) {
      const std::size_t last = out.rfind('\n', out.size() - 2);
      const std::size_t start = last == std::string::npos ? 0 : last + 1;
      EXPECT_TRUE(out.compare(start, 6, "Wrote ") == 0) << out;
      out.resize(start);
    }
    const std::string console = out + ended.err;
    if (m.out) {
      EXPECT_EQ(console, m.out(dir()));
    } else {
      EXPECT_TRUE(console.starts_with(kBanner)) << console;
      EXPECT_TRUE(console.ends_with(m.out_ends)) << console;
    }
    if (ended.status == 0) {
      EXPECT_EQ(ended.err, "");
    } else {
      EXPECT_NE(ended.err, "");
      EXPECT_FALSE(ended.out.ends_with(ended.err)) << "the error on standard output too";
    }
    expect_only_made(before, m.made);
  }
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// A character device as the output is written as it stands: the node stays
// a node and the animation comes through it byte for byte. A block device
// is refused before anything is read.
TEST_F(Safety, DevicesAsTheOutput) {
  pictures("f", 40, 2);
  ASSERT_EQ(start_program(converter(dir_.path(), {"f*", "movie", "/pp"})).wait().status, 0);
  const std::vector<std::uint8_t> made = read_file(dir_ / "MOVIE.FLI");
  fs::remove(dir_ / "MOVIE.FLI");

  zoetra::testing::DeviceTap tap(dir_ / "OUT.FLI");
  if (!tap.ok()) GTEST_SKIP() << tap.why_not();
  Program to_device = converter(dir_.path(), {"f*", "out", "/pp"});
  to_device.controlling_terminal = tap.terminal();
  const Outcome written = start_program(to_device).wait();
  EXPECT_TRUE(written.exited && written.status == 0) << written.describe();
  EXPECT_TRUE(fs::is_character_file(dir_ / "OUT.FLI"));
  const std::vector<std::uint8_t> arrived = tap.collect();
  EXPECT_EQ(arrived.size(), made.size());
  EXPECT_TRUE(arrived == made) << "the bytes that came through the device differ";
  fs::remove(dir_ / "OUT.FLI");

  const std::string block = zoetra::testing::make_block_device_node(dir_ / "OUT.FLI");
  if (!block.empty()) GTEST_SKIP() << block;
  const Snapshot before = snapshot(dir_.path());
  const Outcome refused = start_program(converter(dir_.path(), {"f*", "out"})).wait();
  EXPECT_TRUE(refused.exited && refused.status == 1) << refused.describe();
  EXPECT_EQ(refused.out, banner_twice());
  EXPECT_EQ(refused.err, "Can't open OUT.FLI for output.\n(it is a block device)\n");
  EXPECT_EQ(fs::status(dir_ / "OUT.FLI").type(), fs::file_type::block);
  EXPECT_EQ(snapshot(dir_.path()), before);
}

// A long run whose console the test stops reading: it soon waits in its
// progress lines, so the signal comes while the animation is being written.
TEST_F(Safety, SignalsRemoveTheUnfinishedFile) {
  pictures("f", 300);
  earlier_animation("MOVIE.FLI");
  const Snapshot before = snapshot(dir_.path());
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(signal_number);
    auto child = start_program(converter(dir_.path(), {"f*", "movie", "/pp"}));
    ASSERT_TRUE(child.read_until(reading("f002.tga")));
    // The run is under way: its file is open beside the output, with no
    // name or a hidden one.
    EXPECT_EQ(writes_beside(child, dir_.path(), ".MOVIE.FLI"), "");
    ASSERT_EQ(::kill(child.pid(), signal_number), 0);
    const Outcome ended = child.wait();
    EXPECT_FALSE(ended.exited);
    EXPECT_EQ(ended.signal, signal_number);
    EXPECT_EQ(snapshot(dir_.path()), before) << "the earlier animation is kept whole";
  }
  // A hangup that the run was started to ignore stays ignored: it finishes.
  Program nohup = converter(dir_.path(), {"f*", "movie", "/pp"});
  nohup.ignore_hangup = true;
  auto child = start_program(nohup);
  ASSERT_TRUE(child.read_until(reading("f002.tga")));
  ASSERT_EQ(::kill(child.pid(), SIGHUP), 0);
  const Outcome ended = child.wait();
  EXPECT_TRUE(ended.exited && ended.status == 0) << ended.signal;
  const auto made = read_file(dir_ / "MOVIE.FLI");
  EXPECT_NE(std::string(made.begin(), made.end()), before.at("MOVIE.FLI").content);
  const anim::WalkResult walked = anim::walk_animation(made);
  EXPECT_TRUE(walked.status);
  EXPECT_EQ(walked.frames_in_file, 599u);
}

// A picture that becomes a named pipe after the frame list was made gives
// "Can't open file." at its turn instead of blocking the run.
TEST_F(Safety, PictureThatBecomesANamedPipe) {
  pictures("f", 300);
  auto child = start_program(converter(dir_.path(), {"f*", "movie"}));
  ASSERT_TRUE(child.read_until(reading("f002.tga")));
  // The run waits in its progress lines long before picture 250.
  fs::remove(dir_ / "f250.tga");
  ASSERT_EQ(::mkfifo((dir_ / "f250.tga").c_str(), 0644), 0);
  Snapshot before = snapshot(dir_.path());
  std::erase_if(before, [](const auto& entry) { return entry.first.starts_with('.'); });
  const Outcome ended = child.wait();
  EXPECT_EQ(ended.status, 1);
  // Named and refused at its turn.
  EXPECT_TRUE(ended.out.ends_with(reading("f249.tga") + "Reading f250.tga ")) << ended.out;
  EXPECT_EQ(ended.err, std::string(kCannotOpen) + "(f250.tga is a named pipe, not a picture)\n");
  EXPECT_EQ(snapshot(dir_.path()), before);
}

// A finished run replaces an earlier animation whole, through a symbolic
// link when the output name is one, and keeps the earlier file's
// permissions; two runs at once each finish, and one of them is the result.
TEST_F(Safety, FinishedRunsReplaceTheEarlierAnimation) {
  pictures("f", 200);
  fs::create_directory(dir_ / "store");
  earlier_animation("store/MOVIE.FLI");
  fs::permissions(dir_ / "store/MOVIE.FLI",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink("store/MOVIE.FLI", dir_ / "MOVIE.FLI");

  auto slow = start_program(converter(dir_.path(), {"f*", "movie", "/speed=1"}));
  auto fast = start_program(converter(dir_.path(), {"f*", "movie", "/speed=2"}));
  // Both are writing their own file at the same time.
  ASSERT_TRUE(slow.read_until(reading("f002.tga")));
  ASSERT_TRUE(fast.read_until(reading("f002.tga")));
  const Outcome first = slow.wait();
  const Outcome second = fast.wait();
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(first.out.size(), second.out.size());

  EXPECT_TRUE(fs::is_symlink(dir_ / "MOVIE.FLI"));
  const auto file = read_file(dir_ / "store/MOVIE.FLI");
  const anim::WalkResult walked = anim::walk_animation(file);
  EXPECT_TRUE(walked.status);
  EXPECT_EQ(walked.frames_in_file, 201u);
  ASSERT_GE(file.size(), 18u);
  EXPECT_TRUE(file[16] == 1 || file[16] == 2) << "one run's file whole";
  EXPECT_EQ(fs::status(dir_ / "store/MOVIE.FLI").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Nothing hidden is left in either folder.
  for (const fs::path& folder : {dir_.path(), dir_ / "store"}) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      EXPECT_FALSE(entry.path().filename().string().starts_with('.')) << entry.path();
    }
  }
}

}  // namespace
}  // namespace zoetra::driver
