// check and info on small files, help texts and command-line errors.
#include "view/commands.h"

#include <gtest/gtest.h>

#include <cctype>

#include "anim/writer.h"
#include "view/play.h"
#include "view_test_support.h"

namespace zoetra::view {
namespace {

using testing::blank_canvas;
using testing::run;
using testing::ScratchDir;

// Black, then one white pixel at stream position 100: three frames in all.
std::vector<std::uint8_t> one_pixel_animation(std::uint16_t speed = 0) {
  // Two pictures give three frames because the encoder appends a closing delta frame: the key
  // frame is black, the first delta sets the dot and the closing one takes it away again.
  auto black = blank_canvas();
  auto dot = blank_canvas();
  dot->pixels[100] = 0x7FFF;
  return *anim::encode_animation({black.get(), dot.get()}, {.speed = speed});
}

TEST(CheckCommand, ReportsEachFileAndFailsWhenAnyIsInvalid) {
  ScratchDir dir;
  const auto good = one_pixel_animation();
  auto cut = good;
  // The last byte belongs to the closing frame, which ends the file, so the header and the frames
  // before it stay intact.
  cut.resize(cut.size() - 1);
  testing::write_file(dir / "good.fli", good);
  testing::write_file(dir / "cut.fli", cut);
  const std::string good_path = (dir / "good.fli").string();
  const std::string cut_path = (dir / "cut.fli").string();

  const auto alone = run({"check", good_path});
  EXPECT_EQ(alone.status, kExitOk);
  EXPECT_EQ(alone.out, good_path + ": valid, 3 frames\n");
  EXPECT_EQ(alone.err, "");

  // The damaged file stands between two good ones: the second good verdict shows that checking
  // goes on after a fault, and the status shows that a later valid file does not clear the
  // failure.
  const auto both = run({"check", good_path, cut_path, good_path});
  EXPECT_EQ(both.status, kExitFailure);
  // The prefix ends just before the offset, so this test fixes the order and wording of the
  // verdicts but not the byte or the reason.
  const std::string prefix = good_path + ": valid, 3 frames\n" + cut_path + ": invalid at byte ";
  EXPECT_EQ(both.out.substr(0, prefix.size()), prefix);
  EXPECT_TRUE(both.out.ends_with(good_path + ": valid, 3 frames\n")) << both.out;
}

TEST(CheckCommand, UnreadableFileFailsButTheOthersAreStillChecked) {
  ScratchDir dir;
  testing::write_file(dir / "good.fli", one_pixel_animation());
  const std::string missing = (dir / "missing.fli").string();
  // Two kinds of unreadable argument surround the good file: a path that does not exist and the
  // scratch folder itself, which exists but is no regular file.
  const auto result = run({"check", missing, (dir / "good.fli").string(), dir.path().string()});
  EXPECT_EQ(result.status, kExitFailure);
  // Comparing the whole output shows that unreadable files get no verdict line; their messages go
  // to standard error.
  EXPECT_EQ(result.out, (dir / "good.fli").string() + ": valid, 3 frames\n");
  EXPECT_NE(result.err.find("cannot open '" + missing + "': No such file or directory"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("not a regular file"), std::string::npos) << result.err;
}

TEST(InfoCommand, ShowsHeaderAndFrameTable) {
  ScratchDir dir;
  testing::write_file(dir / "dot.fli", one_pixel_animation(9));
  const std::string path = (dir / "dot.fli").string();
  const auto result = run({"info", path});
  ASSERT_EQ(result.status, kExitOk) << result.err;
  // The black key frame takes 7,413 bytes and 7,287 packet bytes; each delta
  // frame holds a literal of one pixel and the run of 1 that closes block 0
  // (6 packet bytes), in a block-0 chunk of 17 payload bytes and the empty
  // block-9 chunk: 16 + 23 + 11 = 50 bytes.
  EXPECT_EQ(result.out, "file        " + path +
                            "\n"
                            "length      7641 bytes\n"
                            "frames      3 (key frame and 2 delta frames)\n"
                            "speed       9 (9 ms a frame, 111.1 frames a second)\n"
                            "size total  7299 packet bytes\n"
                            "geometry    640 x 480, 16 bits per pixel\n"
                            "\n"
                            " frame     offset  chunks     bytes  changed  kinds\n"
                            "     0        128      10      7413        0  KEY x10\n"
                            "     1       7541       2        50        1  DELTA x2\n"
                            "     2       7591       2        50        1  DELTA x2\n");
}

TEST(InfoCommand, SpeedIsShownWithItsFrameRate) {
  // The rate is 1000 / speed with at most one decimal, dropped when it would be zero: 1000 / 3
  // prints as 333.3 but 1000 / 4 as 250. Speed 0 cannot be divided by and has a wording of its
  // own.
  const struct {
    std::uint16_t speed;
    std::string line;
  } cases[] = {
      {0, "speed       0 (no wait: shown at 60 frames a second)\n"},
      {1, "speed       1 (1 ms a frame, 1000 frames a second)\n"},
      {3, "speed       3 (3 ms a frame, 333.3 frames a second)\n"},
      {4, "speed       4 (4 ms a frame, 250 frames a second)\n"},
      {200, "speed       200 (200 ms a frame, 5 frames a second)\n"},
  };
  ScratchDir dir;
  for (const auto& c : cases) {
    testing::write_file(dir / "a.fli", one_pixel_animation(c.speed));
    const auto result = run({"info", (dir / "a.fli").string()});
    ASSERT_EQ(result.status, kExitOk) << result.err;
    // The newline in front makes the match begin at the start of a line, and the one ending c.line
    // makes it run to the end, so extra text on either side fails.
    EXPECT_NE(result.out.find("\n" + c.line), std::string::npos) << result.out;
  }
}

TEST(InfoCommand, DamagedFileListsFramesUpToTheFault) {
  ScratchDir dir;
  auto bytes = one_pixel_animation();
  // 7591 is where the closing frame starts, as the table in ShowsHeaderAndFrameTable shows; its
  // magic follows the four bytes of the frame size.
  bytes[7591 + 4] = 0;  // frame magic of the closing frame
  testing::write_file(dir / "bad.fli", bytes);
  const std::string path = (dir / "bad.fli").string();
  const auto result = run({"info", path});
  EXPECT_EQ(result.status, kExitFailure);
  // The rows are searched for by number and offset: the intact frame at 7541 must still be listed,
  // the damaged one at 7591 must not.
  EXPECT_NE(result.out.find("     1       7541"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("     2       7591"), std::string::npos) << result.out;
  // rfind with position 0 tests for a prefix. The offset is matched as far as 759, so a fault
  // placed at the frame's start (7591) or at its magic (7595) both pass.
  EXPECT_EQ(result.err.rfind("zoetra-view: " + path + ": invalid at byte 759", 0), 0u)
      << result.err;
}

TEST(Help, ProgramAndEveryCommandHaveHelp) {
  const auto main_help = run({"--help"});
  EXPECT_EQ(main_help.status, kExitOk);
  EXPECT_EQ(main_help.out.rfind("Usage: zoetra-view COMMAND", 0), 0u);
  EXPECT_EQ(run({"help"}).out, main_help.out);
  // The names are written out here, so a new command is covered once it is added to this list.
  for (const std::string command : {"check", "info", "extract", "sheet", "play"}) {
    const auto help = run({command, "--help"});
    EXPECT_EQ(help.status, kExitOk) << command;
    EXPECT_EQ(help.out.rfind("Usage: zoetra-view " + command + " ", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("Exit status"), std::string::npos) << command;
    EXPECT_EQ(run({"help", command}).out, help.out);
    EXPECT_EQ(run({command, "-h"}).out, help.out);
    // Help asked for before anything wrong on the line wins.
    EXPECT_EQ(run({command, "--help", "--fast"}).out, help.out);
    EXPECT_EQ(run({command, "x", "y", "z", "-h"}).out, help.out);
    // The program's help lists the command as its own help names it.
    const std::string usage = help.out.substr(0, help.out.find('\n'));
    // What remains of the usage line is the command with its operands, for which the program's
    // help must have an entry indented by two spaces.
    const std::string synopsis = usage.substr(std::string("Usage: zoetra-view ").size());
    const std::size_t listed = main_help.out.find("\n  " + synopsis);
    ASSERT_NE(listed, std::string::npos) << synopsis;
    // The 3 skips the newline and the two spaces of the match. White space must follow the
    // synopsis, or a longer entry that merely begins with the same text would pass.
    EXPECT_TRUE(std::isspace(main_help.out[listed + 3 + synopsis.size()])) << synopsis;
  }
}

TEST(Help, VersionNamesTheProgramAndItsRelease) {
  const auto version = run({"--version"});
  EXPECT_EQ(version.status, kExitOk);
  // The macro is joined to its neighbours as adjacent string literals, so the build has to define
  // it as a quoted string.
  EXPECT_EQ(version.out, "zoetra-view " ZOETRA_PROJECT_VERSION "\n");
  EXPECT_EQ(version.err, "");
}

TEST(Usage, WrongCommandLinesGiveStatusTwoAndAMessage) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The files named here are not created, so these faults have to be found before a file is
  // opened. The rows also pin the order of judgement: a missing operand is reported before a bad
  // --format value, and of two --format values the last is the one judged. Numbers must be whole
  // words in range: 4x, 15fps and nan are refused, and 99999999999 must not wrap round into the
  // range.
  const std::vector<Case> cases = {
      {{}, "Usage: zoetra-view COMMAND"},
      {{"juggle", "x.fli"}, "no command 'juggle'"},
      {{"help", "juggle"}, "no command 'juggle'"},
      {{"--versions"}, "no command '--versions'"},
      {{"check"}, "check needs a FILE"},
      {{"check", "--fast", "x.fli"}, "unknown option '--fast'"},
      {{"check", "--fast", "--help"}, "unknown option '--fast'"},         // help after the fault
      {{"check", "--format=png", "x.fli"}, "unknown option '--format'"},  // another's option
      {{"info"}, "info needs one FILE"},
      {{"info", "a.fli", "b.fli"}, "info needs one FILE"},
      {{"extract", "a.fli"}, "extract needs a FILE and a DIR"},
      {{"extract", "a.fli", "out", "--format", "gif"}, "unknown format 'gif' (png or tga)"},
      {{"extract", "a.fli", "out", "--format"}, "option '--format' needs a value"},
      {{"extract", "a.fli", "--format", "gif"}, "extract needs a FILE and a DIR"},
      {{"extract", "a.fli", "out", "--format=tga", "--format=gif"},
       "unknown format 'gif' (png or tga)"},
      {{"sheet", "a.fli"}, "sheet needs a FILE and an OUT.png"},
      {{"sheet", "a.fli", "s.png", "--scale", "0"}, "--scale takes a number from 1 to 160"},
      {{"sheet", "a.fli", "s.png", "--scale=161"}, "--scale takes a number from 1 to 160"},
      {{"sheet", "a.fli", "s.png", "--scale", "4x"}, "--scale takes a number from 1 to 160"},
      {{"sheet", "a.fli", "s.png", "--columns", "-3"}, "--columns takes a number from 1 to 65536"},
      {{"sheet", "a.fli", "s.png", "--columns", "99999999999"},
       "--columns takes a number from 1 to 65536"},
      {{"play"}, "play needs one FILE"},
      {{"play", "a.fli", "b.fli"}, "play needs one FILE"},
      {{"play", "a.fli", "--loud"}, "unknown option '--loud'"},
      {{"play", "a.fli", "--once=yes"}, "option '--once' takes no value"},
      {{"play", "a.fli", "--fps"}, "option '--fps' needs a value"},
      {{"play", "a.fli", "--fps", "0.09"}, "--fps takes a number from 0.1 to 1000"},
      {{"play", "a.fli", "--fps=1000.5"}, "--fps takes a number from 0.1 to 1000"},
      {{"play", "a.fli", "--fps", "nan"}, "--fps takes a number from 0.1 to 1000"},
      {{"play", "a.fli", "--fps", "15fps"}, "--fps takes a number from 0.1 to 1000"},
      {{"play", "a.fli", "--scale", "9"}, "--scale takes a number from 1 to 8"},
      {{"play", "a.fli", "--start", "-1"}, "--start takes a number from 0 to 65535"},
      {{"extract", "a.fli", "out", "--salvage=yes"}, "option '--salvage' takes no value"},
      // Values are judged in a fixed order, whatever the order given.
      {{"sheet", "a.fli", "s.png", "--scale", "0", "--columns", "0"},
       "--columns takes a number from 1 to 65536"},
  };
  for (const Case& c : cases) {
    const auto result = run(c.args);
    EXPECT_EQ(result.status, kExitUsage) << c.message;
    EXPECT_EQ(result.out, "") << c.message;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    // Which help to read: the command's, or the program's when no command fits.
    const bool known = !c.args.empty() && c.args[0] != "help" && !c.args[0].starts_with("-") &&
                       c.args[0] != "juggle";
    // The empty command line is left out because its message is the usage text itself.
    if (!c.args.empty()) {
      // For check the hint reads "Run 'zoetra-view check --help'"; for juggle it reads "Run
      // 'zoetra-view --help'".
      const std::string hint = "Run 'zoetra-view " + (known ? c.args[0] + " " : "") + "--help'";
      EXPECT_NE(result.err.find(hint), std::string::npos) << result.err;
    }
  }
}

TEST(Usage, OptionsMayStandAnywhereAndDoubleDashEndsThem) {
  ScratchDir dir;
  testing::write_file(dir / "dot.fli", one_pixel_animation());
  // One option comes before the operands and one between them, in both spellings, with = and with
  // a separate value.
  const auto result = run({"sheet", "--scale=16", (dir / "dot.fli").string(), "--columns", "2",
                           (dir / "s.png").string()});
  EXPECT_EQ(result.status, kExitOk) << result.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "s.png"));

  // An option given twice takes its last value.
  const auto twice = run({"sheet", (dir / "dot.fli").string(), (dir / "t.png").string(),
                          "--scale=0", "--scale", "32", "--columns=1"});
  EXPECT_EQ(twice.status, kExitOk) << twice.err;
  EXPECT_EQ(twice.out,
            "wrote " + (dir / "t.png").string() + ": 28 x 88 pixels, 3 frames in 1 column\n");

  // After the double dash --help is a file name, so the command fails on a file it cannot open
  // instead of printing help with status 0.
  const auto named = run({"check", "--", "--help"});
  EXPECT_EQ(named.status, kExitFailure);
  EXPECT_NE(named.err.find("cannot open '--help'"), std::string::npos) << named.err;
}

TEST(Play, BuiltWithoutSdlSaysSo) {
  // Whether a player exists is asked at run time, so this test compiles in both builds and is
  // skipped where it does not apply.
  if (player_built()) GTEST_SKIP() << "this build has a player; tests/view/play_test.cpp tries it";
  // The file does not exist; the exact message below shows that the lack of a player is reported
  // before the file is looked for.
  const auto result = run({"play", "any.fli", "--once"});
  EXPECT_EQ(result.status, kExitFailure);
  EXPECT_EQ(result.err,
            "zoetra-view: play: zoetra-view was built without a player (SDL2 was not found)\n");
}

}  // namespace
}  // namespace zoetra::view
