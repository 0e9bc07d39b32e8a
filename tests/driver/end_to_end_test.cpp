// Runs the built program in a scratch folder and checks what it prints, its
// exit status and the files it leaves.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "anim/reader.h"
#include "common/canvas.h"
#include "targa/targa_writer.h"
#include "tests/support/converter_console.h"
#include "tests/support/program.h"
#include "tests/support/scratch_dir.h"
#include "tools/targa_file.h"

namespace zoetra::driver {
namespace {

namespace fs = std::filesystem;
using testing::kBanner;
using testing::kCannotWrite;
using testing::kUnknownType;
using testing::kUsage;
using testing::Outcome;
using testing::read_file;
using testing::reading;
using testing::run_program;
using testing::ScratchDir;
using testing::write_file;

// Fixture that runs the real program and judges it from outside. A test puts pictures into work_
// with picture() or write_file, starts the program there with run() or run_after(), then compares
// the Outcome's status, out and err with exact texts, and the files left behind with expected
// bytes or with the colours frames_of() decodes. GoogleTest builds a new fixture for each test, so
// runs share files only within one test, where a later run does see what an earlier one wrote.
class EndToEnd : public ::testing::Test {
 protected:
  // work_ must exist before the first run, because it is the folder the program is started in. It
  // starts empty, which lets tests check with fs::is_empty that a refused command line created
  // nothing.
  void SetUp() override { fs::create_directory(work_); }

  // Starts the program directly, with no shell between, so a pattern such as frame* arrives
  // unexpanded and the program has to do the matching itself. The pairs in environment are handed
  // on with the run; most tests leave them out.
  Outcome run(const std::vector<std::string>& arguments,
              std::vector<std::pair<std::string, std::optional<std::string>>> environment = {}) {
    return run_program({.path = ZOETRA_PROGRAM,
                        .args = arguments,
                        .folder = work_,
                        .environment = std::move(environment)});
  }

  // Runs the program through the shell, after `setup` (such as a ulimit),
  // started by `launcher` when one is given. Descriptors 3 to 9 are closed
  // first, whatever the test inherited, so that a small descriptor limit
  // leaves the program the same room in every run.
  Outcome run_after(const std::string& setup, const std::string& launcher,
                    const std::vector<std::string>& arguments) {
    // After the script, sh takes the next word as $0 and the rest as $@, so the program's path and
    // arguments travel outside the script text. Quoted there, they are neither split nor expanded:
    // f* still reaches the program as f*. The launcher is pasted in unquoted on purpose, so that
    // "taskset -c 0" becomes three words and an empty one vanishes. The eval is needed because the
    // shell does not accept a variable as the descriptor number of a redirection. With && a setup
    // that fails never starts the program, and exec puts the program in the shell's place, so its
    // exit status is the one seen.
    std::vector<std::string> argv = {
        "sh", "-c",
        "fd=3; while [ $fd -lt 10 ]; do eval \"exec $fd>&-\"; fd=$((fd + 1)); done; " + setup +
            " && exec " + launcher + " \"$0\" \"$@\"",
        ZOETRA_PROGRAM};
    // The arguments must come after ZOETRA_PROGRAM: the first word after the script becomes $0,
    // which is the command run.
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // whole_argv goes with a list that already opens with its own argv[0], here "sh".
    return run_program({.path = "/bin/sh", .args = argv, .whole_argv = true, .folder = work_});
  }

  // A picture of one colour, `width` x `height`, as a 16-bit Targa file.
  void picture(const std::string& relative, HiColor colour, int width = kCanvasWidth,
               int height = kCanvasHeight) {
    // Paths are relative to work_, and a folder named in them has to be created by the test first,
    // as the subfolder tests do. Without a size the picture covers the whole canvas, so centre and
    // corner show the same colour.
    write_file(work_ / relative, testing::solid_targa(width, height, colour));
  }

  // The closing line of a finished run, from what the file at `relative`
  // holds: its frames, its size and its speed.
  std::string wrote(const std::string& relative, const std::string& shown) const {
    // The expected line is built from the file the program has just written, so this must be
    // called after the run and before another run replaces the file. It proves that the message
    // agrees with the file, not that the file is right; the tests check that separately.
    const auto file = read_file(work_ / relative);
    // Bytes up to offset 17 are read below. A missing or short file gives a text no run prints, so
    // the comparison fails with a readable reason instead of reading past the end.
    if (file.size() < 18) return "(no animation at " + relative + ")";
    // Two bytes, low one first; the shift binds tighter than the |. The count stored here is one
    // less than the frames in the file, hence the frames + 1 in the message: one picture gives 1
    // here and "2 frames" in the text.
    const unsigned frames = static_cast<unsigned>(file[6] | file[7] << 8);
    const unsigned speed = static_cast<unsigned>(file[16] | file[17] << 8);
    const std::string digits = std::to_string(file.size());
    std::string bytes;  // in groups of three
    for (std::size_t i = 0; i < digits.size(); ++i) {
      // A comma goes in wherever the digits still to come are a multiple of three. For 7568 that
      // is before index 1, with three digits left, giving 7,568; the i > 0 keeps a number such as
      // 756 from starting with a comma.
      if (i > 0 && (digits.size() - i) % 3 == 0) bytes += ',';
      bytes += digits[i];
    }
    const std::string start =
        "Wrote " + shown + ": " + std::to_string(frames + 1) + " frames, " + bytes + " bytes, ";
    // Speed 0 has to leave early: the sum below would claim a length of 0.00 s.
    if (speed == 0) return start + "speed 0: players show 60 frames a second.\n";
    // The length counts the stored frames, not the one more that is shown: 1 stored frame at 200
    // ms is 200 ms, printed as 0.20 s.
    const unsigned ms = frames * speed;
    char seconds[32];
    // Hundredths are cut, not rounded: 7 ms gives 7 % 1000 / 10 = 0 and so 0.00 s. The program's
    // own line has to cut the same way to match.
    std::snprintf(seconds, sizeof seconds, "%u.%02u", ms / 1000, ms % 1000 / 10);
    return start + seconds + " s at " + std::to_string(speed) + " ms a frame.\n";
  }

  // root_ must stay declared before work_: members are initialised in the order of their
  // declaration, and work_ takes its path from root_.
  ScratchDir root_;
  fs::path work_ = root_ / "work";
};

// The colour at the canvas centre and at its top left corner after each
// frame, read back through the animation reader.
struct FrameLook {
  // Two points are enough to tell a small picture from what surrounds it: the centre lies inside a
  // 10 x 10 picture placed in the middle of the canvas, the corner outside it.
  HiColor centre;
  HiColor corner;
  friend bool operator==(const FrameLook&, const FrameLook&) = default;
};

// Decodes a whole animation and gives one entry for each frame delivered, the closing frame
// included. A read error fails the running test but does not end it; the frames up to the error
// are returned, so the caller's comparison also shows how far the reading came.
std::vector<FrameLook> frames_of(const std::vector<std::uint8_t>& file) {
  std::vector<FrameLook> looks;
  const anim::WalkResult walked =
      anim::walk_animation(file, [&](const anim::FrameImage& picture, const anim::FrameInfo&) {
        const auto words = picture.words();
        // The words are the canvas row by row, so the centre is half the rows times the width,
        // plus half a row; word 0 is the top left corner.
        looks.push_back(
            {words[std::size_t{kCanvasHeight / 2} * kCanvasWidth + kCanvasWidth / 2], words[0]});
        return true;
      });
  // looks.size() is the number of frames already delivered, which makes it the index, from 0, of
  // the frame that failed.
  if (const anim::ReadStatus& read = walked.status; !read) {
    ADD_FAILURE() << "frame " << looks.size() << " at " << read.error().offset << ": "
                  << read.error().reason();
  }
  return looks;
}

// Low byte first, so the bytes 34 12 (hex) give 0x1234. There is no bounds check: the caller makes
// sure that at + 1 lies inside the file, as the ASSERT_GE on 128 bytes does before offset 6 is
// read.
std::uint16_t u16_at(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}
// With no match the name in the "Reading" line stays empty, which leaves its two spaces, and the
// newline that ends that line arrives on the error stream. The empty-folder check has to come
// before the renders folder is created.
TEST_F(EndToEnd, NoMatchCreatesNoOutputFile) {
  const Outcome r = run({"frame*"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, std::string(kBanner) + "Reading  ");
  EXPECT_EQ(r.err, "\nCan't open file.\n(no file matches FRAME*.TGA)\n");
  EXPECT_TRUE(fs::is_empty(work_));
  // PNG pictures where the default .TGA finds nothing: the line says how to
  // read them; the folder as typed.
  fs::create_directory(work_ / "renders");
  // One byte is no PNG, so the note must be counting by name alone. The three spellings of the
  // extension check that case is ignored.
  for (const char* name : {"f1.png", "F2.PNG", "f3.Png"}) {
    write_file(work_ / "renders" / name, std::vector<std::uint8_t>{1});
  }
  // The advice to add .png appears only where the extension was left to the default; with .tga
  // typed, the note just gives the count. F1 matches one file and so takes the singular wording,
  // and G* matches no PNG and gets no addition.
  const struct {
    std::string pattern;
    std::string note;
  } cases[] = {
      {"renders/f*",
       "(no file matches renders/F*.TGA; 3 PNG pictures match renders/F*.PNG: add "
       ".png)"},
      {"renders/f*.tga", "(no file matches renders/F*.TGA; 3 PNG pictures match renders/F*.PNG)"},
      {"renders/f1",
       "(no file matches renders/F1.TGA; 1 PNG picture matches renders/F1.PNG: add "
       ".png)"},
      {"renders/g*", "(no file matches renders/G*.TGA)"},
  };
  for (const auto& c : cases) {
    const Outcome png = run({c.pattern});
    EXPECT_EQ(png.status, 1) << c.pattern;
    EXPECT_EQ(png.err, "\nCan't open file.\n" + c.note + "\n") << c.pattern;
  }
}

// A folder already holds the name that "anim" turns into, ANIM.FLI. The output has no "Reading"
// line, so the run has to find this out before it reads the picture.
TEST_F(EndToEnd, OutputThatCannotBeCreated) {
  picture("f1.tga", 0);
  fs::create_directory(work_ / "ANIM.FLI");
  const Outcome r = run({"f*", "anim"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, std::string(kBanner) + std::string(kBanner));
  EXPECT_EQ(r.err, "Can't open ANIM.FLI for output.\n(it is a folder)\n");
}

// Two pictures have been read by the time the third fails, so the run is well under way. Besides
// OUT.FLI, the count of folder entries rules out a leftover under any other name.
TEST_F(EndToEnd, FailureAtTheThirdPictureLeavesNoOutput) {
  picture("f1.tga", 0x001F);
  picture("f2.tga", 0x03E0);
  write_file(work_ / "f3.tga", std::vector<std::uint8_t>(18, 0xFF));  // no Targa header
  const Outcome r = run({"f*", "out"});
  EXPECT_EQ(r.status, 1);
  // The picture that failed is named before its message.
  EXPECT_EQ(r.out,
            std::string(kBanner) + reading("f1.tga") + reading("f2.tga") + "Reading f3.tga ");
  EXPECT_EQ(r.err, kUnknownType);
  EXPECT_FALSE(fs::exists(work_ / "OUT.FLI"));
  EXPECT_EQ(std::distance(fs::directory_iterator(work_), fs::directory_iterator()), 3)
      << "the three pictures and nothing else";
}

// The second run must skip F3.FLI although f*.* matches it: taken as an input, it would appear as
// a "Reading" line and as a frame between f2 and the closing f1. The same run also has to replace
// the older file.
TEST_F(EndToEnd, PatternThatAlsoMatchesTheOutputLeavesItOut) {
  picture("f1.tga", 0x001F);
  picture("f2.tga", 0x03E0);
  // The second run finds the first run's animation among the matches.
  ASSERT_EQ(run({"f*.*", "f3"}).status, 0);
  const Outcome r = run({"f*.*", "f3"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string(kBanner) + reading("f1.tga") + reading("f2.tga") +
                       reading("f1.tga") + wrote("F3.FLI", "F3.FLI"));
  const auto file = read_file(work_ / "F3.FLI");
  EXPECT_EQ(frames_of(file),
            (std::vector<FrameLook>{{0x001F, 0x001F}, {0x03E0, 0x03E0}, {0x001F, 0x001F}}));
}

// The two arguments spell one file differently: "pic" gains .tga and matches PIC.TGA whatever the
// case, while "./pic.tga" adds a folder and other capitals. Comparing the names as text would miss
// that, and writing the output would destroy the picture.
TEST_F(EndToEnd, OutputThatIsAnInputPictureUnderAnotherName) {
  picture("PIC.TGA", 0x001F);
  const auto before = read_file(work_ / "PIC.TGA");
  const Outcome r = run({"pic", "./pic.tga"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, std::string(kBanner) + std::string(kBanner));
  EXPECT_EQ(r.err, std::string(kUsage) + "\n");
  EXPECT_EQ(read_file(work_ / "PIC.TGA"), before) << "the input picture is kept";
}

// A single picture is read twice, once for the first frame and once for the closing one that leads
// back to the start. The /pp case expects the same two reads, since one picture has nothing to go
// back through. 0xC8 is 200, the largest speed accepted, and /SPEED checks that capitals do not
// matter.
TEST_F(EndToEnd, OnePictureGivesKeyFrameAndClosingFrame) {
  picture("black.tga", 0);
  const struct {
    std::vector<std::string> options;
    std::uint8_t speed_low;
  } cases[] = {{{}, 0}, {{"/speed=200"}, 0xC8}, {{"/SPEED=7", "/pp"}, 7}};
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {"black"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const Outcome r = run(arguments);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(kBanner) + reading("black.tga") + reading("black.tga") +
                         wrote("ZOETRA.FLI", "ZOETRA.FLI"));
    EXPECT_EQ(r.err, "");
    const auto file = read_file(work_ / "ZOETRA.FLI");
    // An exact size, and an ASSERT because the iterators below reach 128 bytes in from the front
    // and 27 back from the end.
    ASSERT_EQ(file.size(), 7568u);
    // Only the byte at offset 16 varies between the cases, so the speed option may change nothing
    // else in the first 18 bytes.
    const std::vector<std::uint8_t> head = {0x77, 0x1C, 0x00, 0x00, 0x44,        0xAF,
                                            0x01, 0x00, 0x80, 0x02, 0xE0,        0x01,
                                            0x10, 0x00, 0x00, 0x00, c.speed_low, 0x00};
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin(), file.begin() + 18), head);
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 18, file.begin() + 128),
              std::vector<std::uint8_t>(110, 0));
    // The end of the file is the same in each case: the closing frame repeats a picture that is
    // already showing, whatever the speed.
    const std::vector<std::uint8_t> closing = {
        0x16, 0x00, 0x00, 0x00, 0xFA, 0xF1, 0x01, 0x00, 0,    0,    0,    0,    0,   0,
        0,    0,    0x05, 0x00, 0x00, 0x00, 0x1B, 0x00, 0x01, 0x00, 0x09, 0x00, 0x00};
    EXPECT_EQ(std::vector<std::uint8_t>(file.end() - 27, file.end()), closing);
  }
}

TEST_F(EndToEnd, FrameOrderAndCanvasRoles) {
  // Sorted e0..e3 whatever the order on disk; e2 is small, so where it does
  // not reach, the canvas shows the picture of two frames before it.
  const HiColor c0 = 0x7C00, c1 = 0x03E0, c2 = 0x001F, c3 = 0x7FFF;
  // Written out of order, so that a run using the folder's own order or the order of creation can
  // fail the expected sequence.
  picture("pic3.tga", c3);
  picture("pic1.tga", c1);
  picture("pic0.tga", c0);
  picture("pic2.tga", c2, 10, 10);
  // In the /pp case the small picture comes up twice. As frame 2 its corner shows frame 0, which
  // is c0. As frame 4 its corner shows frame 2, whose own corner was c0 already, so c0 appears
  // again and not the c3 of the frame just before.
  const struct {
    std::vector<std::string> arguments;
    std::vector<int> pictures;
    std::vector<FrameLook> frames;
  } cases[] = {
      {{"pic*"}, {0, 1, 2, 3, 0}, {{c0, c0}, {c1, c1}, {c2, c0}, {c3, c3}, {c0, c0}}},
      {{"/pp", "pic*"},
       {0, 1, 2, 3, 2, 1, 0},
       {{c0, c0}, {c1, c1}, {c2, c0}, {c3, c3}, {c2, c0}, {c1, c1}, {c0, c0}}},
  };
  for (const auto& c : cases) {
    const Outcome r = run(c.arguments);
    EXPECT_EQ(r.status, 0);
    std::string expected(kBanner);
    for (const int p : c.pictures) expected += reading(testing::numbered("pic", p, ".tga"));
    EXPECT_EQ(r.out, expected + wrote("ZOETRA.FLI", "ZOETRA.FLI"));
    const auto file = read_file(work_ / "ZOETRA.FLI");
    ASSERT_GE(file.size(), 128u);
    // The header leaves the closing frame out of its count: five pictures read give 4 here, while
    // frames_of() below still returns all five.
    EXPECT_EQ(u16_at(file, 6), c.pictures.size() - 1);
    EXPECT_EQ(frames_of(file), c.frames);
  }
}

// Folder and file names are matched without regard to case but reported as they are on disk, so
// pics/frame* lists Pics/frame1.TGA. The output is shown with its folder as typed, out/MOVIE.FLI,
// though it lands in the existing Out. A hidden file, another extension and a folder with a
// picture's name must all be passed over.
TEST_F(EndToEnd, MixedCaseNamesInASubfolder) {
  fs::create_directory(work_ / "Pics");
  fs::create_directory(work_ / "Out");
  picture("Pics/Frame2.Tga", 0x0001);
  picture("Pics/frame1.TGA", 0x0002);
  picture("Pics/FRAME10.tga", 0x0003);
  write_file(work_ / "Pics/.frame0.tga", {});  // hidden: left out
  write_file(work_ / "Pics/frame4.tgx", {});
  fs::create_directory(work_ / "Pics/frame5.tga");
  const Outcome r = run({"pics/frame*", "out/movie"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string(kBanner) + reading("Pics/frame1.TGA") + reading("Pics/FRAME10.tga") +
                       reading("Pics/Frame2.Tga") + reading("Pics/frame1.TGA") +
                       wrote("Out/MOVIE.FLI", "out/MOVIE.FLI"));
  // Numbers of two widths: byte order puts 10 before 2, which the warning
  // tells before the run and again after it.
  const std::string warning =
      "Warning: the frame numbers have different widths, so Pics/FRAME10.tga comes before "
      "Pics/Frame2.Tga; --sort=number puts them in number order.\n";
  EXPECT_EQ(r.err, warning + warning);
  const auto file = read_file(work_ / "Out/MOVIE.FLI");
  // Each colour marks its file: 2 is frame1, 3 is FRAME10, 1 is Frame2. Ignoring case, "frame1."
  // sorts before "frame10" because the full stop comes before the digit 0, and "frame10" before
  // "frame2" because 1 comes before 2.
  EXPECT_EQ(frames_of(file), (std::vector<FrameLook>{{2, 2}, {3, 3}, {1, 1}, {2, 2}}));
}

// An absolute path starts with a slash, as options like /pp do. After "--" both arguments have to
// be taken as paths, and the folder is kept as typed while the output name is put in capitals.
TEST_F(EndToEnd, AbsolutePathsAfterTheSeparator) {
  fs::create_directory(work_ / "in");
  picture("in/a.tga", 0x1234);
  const std::string base = work_.string();
  const Outcome r = run({"--", base + "/in/a", base + "/anim"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string(kBanner) + reading(base + "/in/a.tga") +
                       reading(base + "/in/a.tga") + wrote("ANIM.FLI", base + "/ANIM.FLI"));
  EXPECT_EQ(frames_of(read_file(work_ / "ANIM.FLI")),
            (std::vector<FrameLook>{{0x1234, 0x1234}, {0x1234, 0x1234}}));
}

TEST_F(EndToEnd, DitherReachesTheDecoder) {
  // Components of 4 are half a HiColor step: truncation makes them black,
  // error diffusion turns some of them into the next step up.
  const std::vector<std::uint8_t> bgr(64 * 64 * 3, 4);
  write_file(work_ / "grey.tga", targa::encode_targa_bgr24(64, 64, bgr));
  ASSERT_EQ(run({"grey", "plain"}).status, 0);
  ASSERT_EQ(run({"grey", "dithered", "/dither"}).status, 0);
  const auto plain = read_file(work_ / "PLAIN.FLI");
  // 7568 bytes is also the size that the all-black picture gives in
  // OnePictureGivesKeyFrameAndClosingFrame, so this length stands for a picture cut down to black.
  // Only then does a different dithered file show that the option had an effect.
  EXPECT_EQ(plain.size(), 7568u) << "truncated to black";
  EXPECT_NE(read_file(work_ / "DITHERED.FLI"), plain);
}

TEST_F(EndToEnd, MoreThan1600Files) {
  // Counting from 0 to 1600 makes 1601 files, one over the limit. They are empty, and no "Reading"
  // line is expected, so the count has to be refused before any of them is opened as a picture.
  for (int i = 0; i <= 1600; ++i) write_file(work_ / testing::numbered("f", i, ".tga"), {});
  const Outcome r = run({"f*"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, std::string(kBanner) + std::string(kBanner));
  EXPECT_EQ(r.err, "Too many input files (at most 1600).\n");
  EXPECT_FALSE(fs::exists(work_ / "ZOETRA.FLI"));
}

// On Linux /dev/full can be opened for writing, but each write fails as on a full disk. The link
// therefore lets the output be created and makes the failure come later, while writing.
TEST_F(EndToEnd, FullDiskEndsWithCannotWrite) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  picture("f1.tga", 0x4321);
  fs::create_symlink("/dev/full", work_ / "OUT.FLI");
  const Outcome r = run({"f1", "out"});
  EXPECT_EQ(r.status, 1);
  const std::string start = std::string(kBanner) + reading("f1.tga");
  // Only the start is compared, so the test does not fix how much more is printed before the write
  // error comes up.
  EXPECT_TRUE(r.out.starts_with(start)) << r.out;
  EXPECT_EQ(r.err, kCannotWrite);
}

// On a system that has no threads to spare the run still finishes, with the
// same output and file, whether no thread at all or only some of those the
// converter asks for can be started.
TEST_F(EndToEnd, ThreadsThatCannotStartChangeNothing) {
#ifndef ZOETRA_REFUSED_THREADS
  GTEST_SKIP() << "sanitized builds start threads of their own";
#else
  picture("f1.tga", 0x4321);
  picture("f2.tga", 0x1234, 320, 200);
  picture("f3.tga", 0x7FFF);
  // This run, without a limit on threads, sets the standard. Its file is read into memory at once,
  // because the runs in the loop write to the same OUT.FLI.
  const Outcome usual = run({"f*", "out", "/pp"});
  ASSERT_EQ(usual.status, 0) << usual.out;
  const auto file = read_file(work_ / "OUT.FLI");
  for (const char* allowed : {"0", "1", "2"}) {
    SCOPED_TRACE(allowed);
    // The library is preloaded into this run only, through the environment, and the test process
    // keeps its own threads. The values 0, 1 and 2 cover no thread at all and a start that
    // succeeds only in part.
    const Outcome r = run({"f*", "out", "/pp"}, {{"ZOETRA_TEST_THREADS", allowed},
                                                 {"LD_PRELOAD", ZOETRA_REFUSED_THREADS}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, usual.out);
    EXPECT_EQ(r.err, "");
    // Compared inside EXPECT_TRUE so that a mismatch reports one line instead of the bytes of two
    // animations.
    EXPECT_TRUE(read_file(work_ / "OUT.FLI") == file) << "the files differ";
  }
#endif
}

// Short of descriptors or address space, the threaded run gives what the
// plain loop (on one processor) gives under the same limit.
TEST_F(EndToEnd, ResourceLimitsGiveThePlainLoopsResult) {
#ifndef ZOETRA_RESOURCE_LIMITS
  GTEST_SKIP() << "sanitizers need descriptors and address space of their own";
#else
  if (!fs::exists("/usr/bin/taskset")) GTEST_SKIP() << "no taskset";
  for (int i = 0; i < 14; ++i) {
    // Pictures 2, 5, 8 and 11 are 300 x 300 and the others fill the canvas, so the limited runs
    // also meet frames whose border comes from an earlier picture. 0x0421 adds one to each of the
    // three 5-bit components, so every picture has its own colour; the last, 0x0421 * 13 + 7 =
    // 0x35B4, still fits in 15 bits.
    const int side = i % 3 == 2 ? 300 : kCanvasWidth;
    picture(testing::numbered("f", i, ".tga"), static_cast<HiColor>(0x0421 * i + 7), side,
            i % 3 == 2 ? side : kCanvasHeight);
  }
  // With 0, 1 and 2 open, a limit of 5 leaves just descriptors 3 and 4. The ulimit -v values that
  // follow are in KiB, so they run from about 16 MB to 80 MB.
  std::vector<std::string> limits = {"ulimit -n 5", "ulimit -n 6", "ulimit -n 7"};
  for (const char* kib : {"16000", "20000", "30000", "40000", "50000", "60000", "80000"}) {
    limits.push_back(std::string("ulimit -v ") + kib);
  }
  for (const std::string& limit : limits) {
    SCOPED_TRACE(limit);
    const Outcome plain = run_after(limit, "taskset -c 0", {"f*", "plain", "/pp"});
    const Outcome threaded = run_after(limit, "", {"f*", "threaded", "/pp"});
    EXPECT_EQ(plain.status, 0) << plain.describe();  // each limit leaves the plain loop enough
    EXPECT_EQ(threaded.status, plain.status);
    std::string threaded_out = threaded.out;  // the closing line names its file
    // "Wrote THREADED.FLI" has 18 characters, the length replaced. Swapping the name alone leaves
    // frames, bytes and seconds in the comparison. If the line is absent, the text stays as it is
    // and the comparison below tells the difference.
    if (const auto at = threaded_out.find("Wrote THREADED.FLI"); at != std::string::npos) {
      threaded_out.replace(at, 18, "Wrote PLAIN.FLI");
    }
    EXPECT_EQ(threaded_out, plain.out);
    EXPECT_EQ(threaded.err, plain.err);
    const bool both = fs::exists(work_ / "PLAIN.FLI") && fs::exists(work_ / "THREADED.FLI");
    EXPECT_TRUE(both);
    // The files are read only when both exist; a missing one has already been reported by the line
    // above.
    if (both) {
      EXPECT_TRUE(read_file(work_ / "PLAIN.FLI") == read_file(work_ / "THREADED.FLI"))
          << "the files differ";
    }
  }
#endif
}

// Each command line here has to be settled before any file is written, so the whole table can
// share one folder, and the check for emptiness after each run names the arguments that broke it.
TEST_F(EndToEnd, CommandLineEndsWithoutTouchingFiles) {
  std::string help;
  for (const char* line :
       {"                   ZOETRA - 32,768 Color Animation Maker", " ",
        "  ZOETRA produces 15bit (HiColor) format animations for use with the KINOVA",
        "HiColor Animation viewer.  ZOETRA will produce 15bit HiColor animations from",
        "a series of 15, 16 and 24 bit Targa(tm) images. ZOETRA requires a 386 computer",
        "with 2Mb of memory.", " "}) {
    help += line;
    help += '\n';
  }
  help += std::string(kUsage) + "\n";
  const std::string banner(kBanner);
  const std::string usage = std::string(kUsage) + "\n";
  const std::string speed =
      "Invalid /speed=n option.\n(n is 0 to 200: the milliseconds from one frame to the next)\n";
  // An unknown argument is quoted back exactly as typed, slash or dashes included.
  const auto not_an_option = [](const std::string& argument) {
    return "(" + argument + " is not an option: zoetra --help lists them)\n";
  };
  // Some rows settle which rule wins. "?" prints the help even after two names, but with /Q before
  // it the unknown option is reported instead. /speed=99999999999 is too large for a 32-bit number
  // and must be refused like 201, not wrapped into the range. A value after a space is not
  // accepted, so --speed 67 gets advice rather than a speed. Refused output names expect the
  // banner twice, refused options once.
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {{}, 1, banner, usage},
      // An argument that is no option is named, and the help pointed to.
      {{"x", "--verbose"}, 1, banner, usage + not_an_option("--verbose")},
      {{"x", "-z"}, 1, banner, usage + not_an_option("-z")},
      {{"x", "--fps=15"}, 1, banner, usage + not_an_option("--fps=15")},
      {{"x", "--speed", "67"},
       1,
       banner,
       usage + "(--speed takes its value after '=', as in --speed=67; zoetra --help lists the "
               "options)\n"},
      {{"x", "--sort", "number"},
       1,
       banner,
       usage + "(--sort takes its value after '=', as in --sort=number; zoetra --help lists the "
               "options)\n"},
      {{"?"}, 1, help, ""},  // a pipe gets no screen-clearing codes
      {{"a", "b", "?"}, 1, help, ""},
      {{"--version"}, 0, "ZOETRA 1.1\n", ""},
      {{"a", "b", "c"}, 1, banner, usage},
      {{"/Q", "?"}, 1, banner, usage + not_an_option("/Q")},
      {{"x", "/speed=201"}, 1, banner, speed},
      {{"x", "/speed=99999999999"}, 1, banner, speed},
      {{"zoetra.fli"}, 1, banner, usage},
      {{"a", "b", "/pp", "/pp", "/pp", "/pp"}, 1, banner, usage},
      {{"x", "--background=12345"},
       1,
       banner,
       "Invalid --background=RRGGBB option.\n(RRGGBB is a colour in six hex digits, as in "
       "--background=000000 for black)\n"},
      {{"x", "--background=00FFGG"},
       1,
       banner,
       "Invalid --background=RRGGBB option.\n(RRGGBB is a colour in six hex digits, as in "
       "--background=000000 for black)\n"},
      {{"x", "--sort=date"},
       1,
       banner,
       "Invalid --sort= option.\n(--sort=number orders the pictures by the last number in "
       "their names, --sort=name by their names)\n"},
      {{"x", "--fitted"}, 1, banner, usage + not_an_option("--fitted")},
      // The new options have only their -- forms.
      {{"x", "/fit"}, 1, banner, usage + not_an_option("/fit")},
      {{"x", "out.png"}, 1, banner + banner, usage},
      // A name of another format: the animation, then zoetra-view export.
      {{"x", "movie.gif"},
       1,
       banner + banner,
       usage + "(zoetra writes .FLI animations: make MOVIE.FLI, then zoetra-view export MOVIE.FLI "
               "MOVIE.GIF)\n"},
      {{"x", "out/clip.WebM"},
       1,
       banner + banner,
       usage + "(zoetra writes .FLI animations: make out/CLIP.FLI, then zoetra-view export "
               "out/CLIP.FLI out/CLIP.WEBM)\n"},
      {{"x", "still.jpeg"},
       1,
       banner + banner,
       usage + "(zoetra writes .FLI animations, which zoetra-view export turns into GIF, WebP, "
               "APNG, MP4 or WebM, not JPEG)\n"},
  };
  for (const auto& c : cases) {
    std::string shown;
    // Brackets keep the arguments apart in a failure message: --speed 67 shows as [--speed][67],
    // not to be confused with one argument holding a space.
    for (const auto& a : c.arguments) shown += "[" + a + "]";
    const Outcome r = run(c.arguments);
    EXPECT_EQ(r.status, c.status) << shown;
    EXPECT_EQ(r.out, c.out) << shown;
    EXPECT_EQ(r.err, c.err) << shown;
    EXPECT_TRUE(fs::is_empty(work_)) << shown;
  }
}

// Unlike "?", which exits with 1, --help counts as success. Only key phrases are looked for, so
// the wording around them can change without breaking the test.
TEST_F(EndToEnd, HelpOfToday) {
  const Outcome help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(run({"-h"}).out, help.out);
  // Every option in both its forms, the kinds, the speed's unit and the
  // viewer.
  for (const char* part :
       {"Usage:  zoetra [options] PATTERN [OUTPUT]", "/pp, --pp", "/speed=n, --speed=n",
        "/dither, --dither", "--fit", "--background=RRGGBB", "--sort=number", "-h, --help",
        "milliseconds", "Targa", "PNG", "1024 x 1024", "16384 x 16384", "zoetra-view",
        "'frame*'"}) {
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
  }
  std::istringstream lines(help.out);
  // At most 79 characters a line, so that the text does not wrap on a terminal of 80 columns.
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
  EXPECT_TRUE(fs::is_empty(work_));
}

TEST_F(EndToEnd, WildcardThatTheShellExpandedGetsAHint) {
  picture("f1.tga", 1);
  picture("f2.tga", 2);
  picture("f3.png", 3);  // a Targa under the other name still counts by its name
  const std::string hint =
      "The shell expanded the wildcard: quote the pattern, as in zoetra 'frame*' movie\n";
  // The hint depends on how many arguments have picture names, not on how many there are: two are
  // enough, even when the second could be an output name, while three arguments with a single
  // picture among them get the plain usage.
  const struct {
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
      {{"f1.tga", "f2.tga"}, std::string(kUsage) + "\n" + hint},  // the second taken as output
      {{"f1.tga", "f2.tga", "f3.png", "movie"}, std::string(kUsage) + "\n" + hint},
      {{"f1.tga", "movie", "extra"}, std::string(kUsage) + "\n"},  // one picture: no hint
  };
  for (const auto& c : cases) {
    const Outcome r = run(c.arguments);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err) << c.arguments.size();
  }
  // One check after the loop covers all the cases, since none of them may write the animation.
  EXPECT_FALSE(fs::exists(work_ / "MOVIE.FLI"));
}

}  // namespace
}  // namespace zoetra::driver
