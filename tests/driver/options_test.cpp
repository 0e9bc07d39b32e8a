#include "driver/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/converter_console.h"

namespace zoetra::driver {
namespace {

using zoetra::testing::kUsage;

ParseOutcome parse(std::vector<std::string_view> arguments) {
  return parse_command_line(arguments);
}

// The options of a parsed run; null for an error, the help or the version.
const Options* options_of(const ParseOutcome& outcome) {
  return outcome ? std::get_if<Options>(&*outcome) : nullptr;
}

std::string describe(const std::vector<std::string_view>& arguments) {
  std::string text;
  for (const auto a : arguments) text.append("[").append(a).append("]");
  return text;
}

TEST(ParseCommandLine, NamesGetCapitalsAndDefaultExtensions) {
  const struct {
    std::vector<std::string_view> arguments;
    std::string input;
    std::string output;
  } cases[] = {
      {{"frames", "anim"}, "FRAMES.TGA", "ANIM.FLI"},
      {{"frame*"}, "FRAME*.TGA", "ZOETRA.FLI"},
      {{"pic.tga", "pic.tga"}, "PIC.TGA", "PIC.FLI"},
      {{"x", "x.tga"}, "X.TGA", "X.FLI"},
      {{"anim.fli", "anim.fli"}, "ANIM.FLI", "ZOETRA.FLI"},
      {{"Pics/Frame?", "out/Movie"}, "PICS/FRAME?.TGA", "OUT/MOVIE.FLI"},
      // Only the last component's "." counts.
      {{"../pics/frame", "../out.d/anim"}, "../PICS/FRAME.TGA", "../OUT.D/ANIM.FLI"},
      {{"a.b.c", "a.b.c"}, "A.B.C", "A.B.FLI"},
      {{"\xe4x"}, "\xe4X.TGA", "ZOETRA.FLI"},
      // After "--" names may begin with "/" and "?" is a name.
      {{"--", "/tmp/pics/f*", "/tmp/out"}, "/TMP/PICS/F*.TGA", "/TMP/OUT.FLI"},
      {{"/pp", "--", "?", "--"}, "?.TGA", "--.FLI"},
  };
  for (const auto& c : cases) {
    const ParseOutcome outcome = parse(c.arguments);
    const auto* options = options_of(outcome);
    ASSERT_NE(options, nullptr) << describe(c.arguments);
    EXPECT_EQ(options->input_pattern, c.input) << describe(c.arguments);
    EXPECT_EQ(options->output_name, c.output) << describe(c.arguments);
  }
}

TEST(ParseCommandLine, SwitchesInAnyPosition) {
  const Options expected{"X.TGA", "Y.FLI", true, 5, true, "", "", false, std::nullopt, false};
  const std::vector<std::vector<std::string_view>> orders = {
      {"x", "/pp", "/dither", "/speed=5", "y"},
      {"/pp", "/dither", "/speed=5", "x", "y"},
      {"x", "y", "/Speed=5", "/Dither", "/pP"},
      {"/PPX", "x", "/DITHERED", "y", "/speed=5x"},
  };
  for (const auto& arguments : orders) {
    EXPECT_EQ(parse(arguments), ParseOutcome(Request(expected))) << describe(arguments);
  }
  // A later value replaces an earlier one.
  EXPECT_EQ(parse({"/speed=100", "x", "/speed=5", "/speed=7"}),
            ParseOutcome(Request(Options{"X.TGA", "ZOETRA.FLI", false, 7, false, "", "", false,
                                         std::nullopt, false})));
  const ParseOutcome plain = parse({"x"});
  ASSERT_NE(options_of(plain), nullptr);
  EXPECT_FALSE(options_of(plain)->ping_pong);
  EXPECT_FALSE(options_of(plain)->dither);
  EXPECT_EQ(options_of(plain)->speed, 0);
}

// The range follows on a line of its own.
const std::string kSpeedError =
    "Invalid /speed=n option.\n(n is 0 to 200: the milliseconds from one frame to the next)";

TEST(ParseCommandLine, SpeedValues) {
  const struct {
    std::string_view argument;
    std::optional<int> speed;  // empty: refused
  } cases[] = {
      {"/speed=200", 200},
      {"/speed=0", 0},
      {"/speed=201", std::nullopt},
      {"/speed=-1", std::nullopt},
      {"/speed=", 0},
      {"/speed=abc", 0},
      {"/SPEED=+7", 7},
      {"/speed= \t12x", 12},
      {"/speed=-0", 0},
      {"/speed=007", 7},
      {"/speed=4294967301", std::nullopt},
      {"/speed=99999999999999999999999999", std::nullopt},
      {"/speed=--3", 0},
      {"/speed=+", 0},
  };
  for (const auto& c : cases) {
    const ParseOutcome outcome = parse({"x", c.argument});
    if (c.speed) {
      const auto* options = options_of(outcome);
      ASSERT_NE(options, nullptr) << c.argument;
      EXPECT_EQ(options->speed, *c.speed) << c.argument;
    } else {
      EXPECT_EQ(outcome, ParseOutcome(Error{.cause = Cause::invalid_speed})) << c.argument;
    }
  }
}

// The texts of the command line's errors, as the run's end prints them.
TEST(ParseCommandLine, ErrorTexts) {
  const struct {
    Cause cause;
    std::string text;
  } cases[] = {
      {Cause::usage, std::string(kUsage)},
      {Cause::invalid_speed, kSpeedError},
      {Cause::invalid_background,
       "Invalid --background=RRGGBB option.\n(RRGGBB is a colour in six hex digits, as in "
       "--background=000000 for black)"},
      {Cause::invalid_sort,
       "Invalid --sort= option.\n(--sort=number orders the pictures by the last number in "
       "their names, --sort=name by their names)"},
  };
  for (const auto& c : cases) EXPECT_EQ(fatal_message(Error{.cause = c.cause}), c.text);
}

TEST(ParseCommandLine, UsageErrors) {
  const std::vector<std::vector<std::string_view>> cases = {
      {},
      {"a", "b", "c"},
      {"/X"},
      {"x", "/P"},
      {"x", "/SPEEDY=3"},
      {"x", "/SPEED"},
      {"x", "/D"},
      {"x", "/"},
      {"/Q", "?"},
      {"a", "/pp", "/pp", "/pp", "/pp", "/pp"},
      {"--"},
      {"--", "a", "b", "/pp"},  // after "--" the option is a third name
      // The input is the fall-back name itself: the output would overwrite it.
      {"zoetra.fli"},
      {"zoetra.fli", "zoetra.fli"},
      {"ZOETRA.FLI", "zoetra"},
  };
  for (const auto& arguments : cases) {
    EXPECT_EQ(parse(arguments), ParseOutcome(Error{.cause = Cause::usage})) << describe(arguments);
  }
}

TEST(ParseCommandLine, SeparatorIsNotCounted) {
  const ParseOutcome outcome = parse({"/pp", "/dither", "/speed=3", "--", "/in/f*", "/out/a"});
  const auto* options = options_of(outcome);
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(*options, (Options{"/IN/F*.TGA", "/OUT/A.FLI", true, 3, true, "/in/", "/out/", false,
                               std::nullopt, false}));
}

// Unix habits: an argument beginning with "-" is an option or a mistake,
// never a name; "/a/b" is a path without "--"; the long options are the
// "/" options under other names.
TEST(ParseCommandLine, LinuxConventions) {
  const Options movie{"/DATA/SHOTS/FRAME*.TGA",
                      "/DATA/OUT/MOVIE.FLI",
                      false,
                      0,
                      false,
                      "/data/shots/",
                      "/data/out/",
                      false,
                      std::nullopt,
                      false};
  const Error usage{.cause = Cause::usage};
  const struct {
    std::vector<std::string_view> arguments;
    ParseOutcome outcome;
  } cases[] = {
      {{"-q", "x"}, usage},
      {{"x", "-Q"}, usage},
      {{"x", "-"}, usage},
      {{"x", "--DITHER"}, usage},
      {{"x", "--speed"}, usage},
      {{"x", "--ping-pong"}, usage},
      {{"x", "--speed=201"}, Error{.cause = Cause::invalid_speed}},
      {{"--pp", "x", "--dither", "--speed=12"},
       Request(Options{"X.TGA", "ZOETRA.FLI", true, 12, true, "", "", false, std::nullopt, false})},
      {{"/data/shots/frame*", "/data/out/movie"}, Request(movie)},
      {{"--", "/data/shots/frame*", "/data/out/movie"}, Request(movie)},
      // A single "/" is still an option, and unknown.
      {{"/data", "x"}, usage},
      // After "--" every argument is a name.
      {{"--", "-q", "--dither"},
       Request(
           Options{"-Q.TGA", "--DITHER.FLI", false, 0, false, "", "", false, std::nullopt, false})},
      {{"Pics/Frame?", "out/Movie"},
       Request(Options{"PICS/FRAME?.TGA", "OUT/MOVIE.FLI", false, 0, false, "Pics/", "out/", false,
                       std::nullopt, false})},
      // The fall-back output name has no folder.
      {{"sub/zoetra.fli", "sub/zoetra.fli"},
       Request(Options{"SUB/ZOETRA.FLI", "ZOETRA.FLI", false, 0, false, "sub/", "", false,
                       std::nullopt, false})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse(c.arguments), c.outcome) << describe(c.arguments);
  }
}

TEST(ParseCommandLine, OptionsOfTodaysPictures) {
  const auto parsed = [](std::vector<std::string_view> arguments) {
    const ParseOutcome outcome = parse(arguments);
    const auto* options = options_of(outcome);
    return options != nullptr ? std::optional<Options>(*options) : std::nullopt;
  };
  const auto fit = parsed({"x", "--fit"});
  ASSERT_TRUE(fit);
  EXPECT_TRUE(fit->fit);
  EXPECT_FALSE(fit->background);
  const struct {
    std::string_view argument;
    std::optional<picture::Rgb> colour;  // empty: refused
  } colours[] = {
      {"--background=000000", picture::Rgb{0, 0, 0}},
      {"--background=FF8001", picture::Rgb{0xFF, 0x80, 0x01}},
      {"--background=a0b0c0", picture::Rgb{0xA0, 0xB0, 0xC0}},
      {"--background=12345", std::nullopt},
      {"--background=1234567", std::nullopt},
      {"--background=12345G", std::nullopt},
      {"--background=", std::nullopt},
      {"--background=#12345", std::nullopt},
      // #RRGGBB, as colour pickers give it; the # once and in front only.
      {"--background=#FF8001", picture::Rgb{0xFF, 0x80, 0x01}},
      {"--background=#a0B0c0", picture::Rgb{0xA0, 0xB0, 0xC0}},
      {"--background=#", std::nullopt},
      {"--background=##FF8001", std::nullopt},
      {"--background=FF8001#", std::nullopt},
      {"--background=FF#8001", std::nullopt},
      {"--background=#1234567", std::nullopt},
  };
  for (const auto& c : colours) {
    const auto options = parsed({"x", c.argument});
    EXPECT_EQ(options.has_value(), c.colour.has_value()) << c.argument;
    if (options && c.colour) {
      EXPECT_EQ(options->background, c.colour) << c.argument;
    }
  }
  EXPECT_TRUE(parsed({"x", "--sort=number"})->sort_by_number);
  EXPECT_FALSE(parsed({"x", "--sort=number", "--sort=name"})->sort_by_number);
  EXPECT_FALSE(parsed({"x", "--sort=numbers"}));
  // Not counted among the five arguments, and only in their -- forms.
  const auto all = parsed(
      {"x", "y", "/pp", "/dither", "/speed=67", "--fit", "--background=102030", "--sort=number"});
  ASSERT_TRUE(all);
  EXPECT_TRUE(all->fit && all->ping_pong && all->dither && all->sort_by_number);
  EXPECT_EQ(all->speed, 67);
  EXPECT_EQ(parse({"x", "/fit"}), ParseOutcome(Error{.cause = Cause::usage}));
  EXPECT_EQ(parse({"x", "-fit"}), ParseOutcome(Error{.cause = Cause::usage}));
  // After "--" they are names.
  EXPECT_EQ(parsed({"--", "--fit"})->input_pattern, "--FIT.TGA");
}

TEST(ParseCommandLine, HelpAndVersion) {
  const struct {
    std::vector<std::string_view> arguments;
    ParseOutcome outcome;
  } cases[] = {
      {{"?"}, Request(ShowHelp{1})},
      {{"a", "b", "?"}, Request(ShowHelp{1})},
      {{"?", "/Q", "a", "b", "c"}, Request(ShowHelp{1})},  // nothing after "?" is looked at
      {{"/speed=300", "?"}, Error{.cause = Cause::invalid_speed}},
      {{"--help"}, Request(ShowHelp{0})},
      {{"-h", "x"}, Request(ShowHelp{0})},
      {{"x", "--version"}, Request(ShowVersion{})},
      {{"--version", "?"}, Request(ShowVersion{})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse(c.arguments), c.outcome) << describe(c.arguments);
  }
}

TEST(UpperCaseCopy, OnlyAsciiLettersChange) {
  EXPECT_EQ(upper_case_copy("frame*.tga"), "FRAME*.TGA");
  EXPECT_EQ(upper_case_copy("az AZ 09 `{@["), "AZ AZ 09 `{@[");
  EXPECT_EQ(upper_case_copy("\xe4\xfc\x80\xff"), "\xe4\xfc\x80\xff");
  EXPECT_EQ(upper_case_copy(std::string_view("a\0b", 3)), std::string("A\0B", 3));
}

TEST(DefaultExtension, Cases) {
  const struct {
    std::string_view name;
    bool force;
    std::string_view result;
  } cases[] = {
      {"FRAMES", false, "FRAMES.FLI"},
      {"FRAMES", true, "FRAMES.FLI"},
      {"A.TGA", false, "A.TGA"},
      {"A.TGA", true, "A.FLI"},
      {"A.FLI", true, "A.FLI"},
      {"A.B.C", false, "A.B.C"},
      {"A.B.C", true, "A.B.FLI"},
      {"A..B", true, "A..B.FLI"},  // first and last "." adjacent
      {"../FOO", false, "../FOO.FLI"},
      {"../FOO", true, "../FOO.FLI"},
      {"../PICS/FRAME", false, "../PICS/FRAME.FLI"},
      {"DIR.X/NAME", false, "DIR.X/NAME.FLI"},
      {"DIR.X/N.TGA", true, "DIR.X/N.FLI"},
      {"DIR.X/A.B.C", true, "DIR.X/A.B.FLI"},
      {"A.", false, "A."},
      {"A.", true, "A.FLI"},
      {"", false, ".FLI"},
      {"DIR/", false, "DIR/.FLI"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(default_extension(c.name, ".FLI", c.force), c.result)
        << c.name << (c.force ? " forced" : "");
  }
}

}  // namespace
}  // namespace zoetra::driver
