/*
 * Feeds argument lists to parse_command_line and compares what comes back: the options of a run, a
 * request for help or the version, or an Error with its cause and note. The tests are mostly
 * tables walked by a loop, with describe or the argument itself naming the case that failed.
 * Expected options are written as member lists, then adjusted by typed_bare and output_typed,
 * while options_of picks the options out of an outcome. The last two tests call upper_case_copy
 * and default_extension directly, the two rules that show in the names expected from the parser.
 */
#include "driver/options.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/converter_console.h"

namespace zoetra::driver {

// What a failed comparison shows of an outcome.
void PrintTo(const ParseOutcome& outcome, std::ostream* out) {
  // The error has to be ruled out first: *outcome holds a request only when the parse succeeded.
  if (!outcome) {
    *out << "error " << static_cast<int>(outcome.error().cause) << " " << outcome.error().note;
    return;
  }
  // Pattern, output name and the added extension are all that is printed, so two outcomes that
  // differ only in speed or dither look alike in a failure message.
  if (const auto* options = std::get_if<Options>(&*outcome)) {
    *out << "options " << options->input_pattern << " " << options->output_name
         << (options->default_input_extension ? " (extension added)" : "");
  } else {
    *out << "help or version";
  }
}

namespace {

using zoetra::testing::kUsage;

// Taking a vector lets a test write the arguments as a braced list. The views do not own their
// text; string literals outlive the call.
ParseOutcome parse(std::vector<std::string_view> arguments) {
  return parse_command_line(arguments);
}

// `options` of a pattern typed without an extension, which got .TGA.
Options typed_bare(Options options) {
  // The parameter is a copy, so a braced member list can be passed straight in and the helpers
  // nested, as in output_typed(typed_bare({...}), "y").
  options.default_input_extension = true;
  return options;
}

// `options` whose output was typed as `typed`.
Options output_typed(Options options, std::string_view typed) {
  // Holds the name before capitals and extension: "y" here goes with an output_name of "Y.FLI".
  options.output_as_typed = std::string(typed);
  return options;
}

// The options of a parsed run; null for an error, the help or the version.
const Options* options_of(const ParseOutcome& outcome) {
  // The pointer leads into `outcome`, so the caller must keep the outcome in a variable for as
  // long as it uses the options.
  return outcome ? std::get_if<Options>(&*outcome) : nullptr;
}

// Brackets show where each argument begins and ends: {"x", "/P"} becomes [x][/P], and blanks
// inside an argument stay visible.
std::string describe(const std::vector<std::string_view>& arguments) {
  std::string text;
  for (const auto a : arguments) text.append("[").append(a).append("]");
  return text;
}

TEST(ParseCommandLine, NamesGetCapitalsAndDefaultExtensions) {
  // An input keeps an extension it was typed with, while the output's is replaced: "a.b.c" given
  // twice reads A.B.C and writes A.B.FLI. When the output would come out equal to the input, as
  // with "anim.fli" twice, the name falls back to ZOETRA.FLI, which is also the name when no
  // output is typed.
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
    // ASSERT, not EXPECT: the lines below dereference the pointer, so the test must stop here when
    // the parse gave no options.
    ASSERT_NE(options, nullptr) << describe(c.arguments);
    EXPECT_EQ(options->input_pattern, c.input) << describe(c.arguments);
    EXPECT_EQ(options->output_name, c.output) << describe(c.arguments);
  }
}

TEST(ParseCommandLine, SwitchesInAnyPosition) {
  // The list fills the members of Options by position, so adding or moving a member there changes
  // what the lists in these tests mean.
  const Options expected = output_typed(
      typed_bare({"X.TGA", "Y.FLI", true, 5, true, "", "", false, std::nullopt, false}), "y");
  // The last order shows that "/" options are matched by how they begin: /PPX counts as /pp,
  // /DITHERED as /dither, and /speed=5x gives 5. Letters may be of either case.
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
            ParseOutcome(Request(typed_bare(
                {"X.TGA", "ZOETRA.FLI", false, 7, false, "", "", false, std::nullopt, false}))));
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
  // Blanks are skipped, one sign is taken, then digits up to the first other character; no digits
  // at all give 0. So " \t12x" is 12 and "--3" is 0, while -1 and 201 fall outside the range.
  // 4294967301 is 2^32 + 5: cut to 32 bits it would pass as 5, so the refusal shows that large
  // values are not wrapped.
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
    // The name "x" is needed for an accepted speed to yield options, since a command line without
    // a name is a usage error.
    const ParseOutcome outcome = parse({"x", c.argument});
    if (c.speed) {
      const auto* options = options_of(outcome);
      ASSERT_NE(options, nullptr) << c.argument;
      EXPECT_EQ(options->speed, *c.speed) << c.argument;
    } else {
      // The parser's error carries the cause alone; the text with the range is made from it by
      // fatal_message.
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
  // No note is set, so each text is what the cause alone produces, second line included.
  for (const auto& c : cases) EXPECT_EQ(fatal_message(Error{.cause = c.cause}), c.text);
}

// The usage line, with a line that names an argument that is no option.
TEST(ParseCommandLine, UsageErrors) {
  // Builds the expected note, so "/X" gives "(/X is not an option: zoetra --help lists them)".
  const auto named = [](std::string_view argument) {
    return joined("(", argument, " is not an option: zoetra --help lists them)");
  };
  // The note stays empty when no single argument is to blame: no name, three names, or "a" with
  // five /pp, which makes six arguments where five are allowed. Arguments are taken from left to
  // right, so /Q is refused before the "?" after it can ask for help.
  const struct {
    std::vector<std::string_view> arguments;
    std::string note;
  } cases[] = {
      {{}, ""},
      {{"a", "b", "c"}, ""},
      {{"/X"}, named("/X")},
      {{"x", "/P"}, named("/P")},
      {{"x", "/SPEEDY=3"}, named("/SPEEDY=3")},
      {{"x", "/SPEED"}, named("/SPEED")},
      {{"x", "/D"}, named("/D")},
      {{"x", "/"}, named("/")},
      {{"/Q", "?"}, named("/Q")},
      {{"x", "--verbose"}, named("--verbose")},
      {{"x", "-z"}, named("-z")},
      {{"x", "-Q"}, named("-Q")},  // -q is quiet, in small letters only
      {{"x", "--fps=15"}, named("--fps=15")},
      {{"x", "--speed", "67"},
       "(--speed takes its value after '=', as in --speed=67; zoetra --help lists the options)"},
      {{"x", "--background", "000000"},
       "(--background takes its value after '=', as in --background=000000; zoetra --help lists "
       "the options)"},
      {{"a", "/pp", "/pp", "/pp", "/pp", "/pp"}, ""},
      {{"--"}, ""},
      {{"--", "a", "b", "/pp"}, ""},  // after "--" the option is a third name
      // The input is the fall-back name itself: the output would overwrite it.
      {{"zoetra.fli"}, ""},
      {{"zoetra.fli", "zoetra.fli"}, ""},
      {{"ZOETRA.FLI", "zoetra"}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse(c.arguments), ParseOutcome(Error{.cause = Cause::usage, .note = c.note}))
        << describe(c.arguments);
  }
}

TEST(ParseCommandLine, SeparatorIsNotCounted) {
  // Six entries, of which five remain once "--" is left out, just within the limit. Counting the
  // separator would turn this into a usage error.
  const ParseOutcome outcome = parse({"/pp", "/dither", "/speed=3", "--", "/in/f*", "/out/a"});
  const auto* options = options_of(outcome);
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(*options, output_typed(typed_bare({"/IN/F*.TGA", "/OUT/A.FLI", true, 3, true, "/in/",
                                               "/out/", false, std::nullopt, false}),
                                   "/out/a"));
}

// Unix habits: an argument beginning with "-" is an option or a mistake,
// never a name; "/a/b" is a path without "--"; the long options are the
// "/" options under other names.
TEST(ParseCommandLine, LinuxConventions) {
  // Shared by the case with "--" and the one without, which must parse alike. The names are in
  // capitals, but the two folders keep the letters as typed, with their closing "/".
  const Options movie =
      output_typed(typed_bare({"/DATA/SHOTS/FRAME*.TGA", "/DATA/OUT/MOVIE.FLI", false, 0, false,
                               "/data/shots/", "/data/out/", false, std::nullopt, false}),
                   "/data/out/movie");
  const auto unknown = [](std::string_view argument) {
    return Error{.cause = Cause::usage,
                 .note = joined("(", argument, " is not an option: zoetra --help lists them)")};
  };
  Options quiet =
      typed_bare({"X.TGA", "ZOETRA.FLI", false, 0, false, "", "", false, std::nullopt, false});
  // Set by name, since the member list above does not reach it.
  quiet.quiet = true;
  // Options that begin with "--" must be spelled exactly, in small letters, unlike the "/" ones:
  // --DITHER is unknown where /DITHER is taken. In the last case the typed output equals the
  // input, so the fall-back name is used and output_as_typed stays as if none had been typed.
  const struct {
    std::vector<std::string_view> arguments;
    ParseOutcome outcome;
  } cases[] = {
      // -q and --quiet come on top of the five arguments, as --fit does.
      {{"-q", "x"}, Request(quiet)},
      {{"x", "--quiet", "/pp", "/pp", "/pp", "/pp"},
       [&] {
         // "x" and four /pp make up the five counted arguments, with --quiet as an uncounted
         // sixth. Repeating /pp changes nothing further.
         Options o = quiet;
         o.ping_pong = true;
         return ParseOutcome(Request(o));
       }()},
      {{"x", "-Q"}, unknown("-Q")},
      {{"x", "-"}, unknown("-")},
      {{"x", "--DITHER"}, unknown("--DITHER")},
      {{"x", "--ping-pong"}, unknown("--ping-pong")},
      {{"x", "--speed=201"}, Error{.cause = Cause::invalid_speed}},
      {{"--pp", "x", "--dither", "--speed=12"},
       Request(typed_bare(
           {"X.TGA", "ZOETRA.FLI", true, 12, true, "", "", false, std::nullopt, false}))},
      {{"/data/shots/frame*", "/data/out/movie"}, Request(movie)},
      {{"--", "/data/shots/frame*", "/data/out/movie"}, Request(movie)},
      // A single "/" is still an option, and unknown.
      {{"/data", "x"}, unknown("/data")},
      // After "--" every argument is a name.
      {{"--", "-q", "--dither"},
       Request(output_typed(typed_bare({"-Q.TGA", "--DITHER.FLI", false, 0, false, "", "", false,
                                        std::nullopt, false}),
                            "--dither"))},
      {{"Pics/Frame?", "out/Movie"},
       Request(output_typed(typed_bare({"PICS/FRAME?.TGA", "OUT/MOVIE.FLI", false, 0, false,
                                        "Pics/", "out/", false, std::nullopt, false}),
                            "out/Movie"))},
      // A pattern with its extension typed; the fall-back output name has no folder.
      {{"sub/zoetra.fli", "sub/zoetra.fli"},
       Request(Options{"SUB/ZOETRA.FLI", "ZOETRA.FLI", false, 0, false, "sub/", "", false,
                       std::nullopt, false})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse(c.arguments), c.outcome) << describe(c.arguments);
  }
}

TEST(ParseCommandLine, OptionsOfTodaysPictures) {
  // Returns a copy of the options, so a result can be used after the outcome is gone. Errors, help
  // and version all come back empty.
  const auto parsed = [](std::vector<std::string_view> arguments) {
    const ParseOutcome outcome = parse(arguments);
    const auto* options = options_of(outcome);
    return options != nullptr ? std::optional<Options>(*options) : std::nullopt;
  };
  const auto fit = parsed({"x", "--fit"});
  ASSERT_TRUE(fit);
  EXPECT_TRUE(fit->fit);
  // No background given is an empty optional, which differs from black, given as 000000.
  EXPECT_FALSE(fit->background);
  // Exactly six hex digits of either case, after at most one "#". "#12345" is six characters long
  // but has only five digits, so it is refused; FF8001 splits into 0xFF, 0x80 and 0x01.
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
    // The EXPECT above lets the test go on after a mismatch, so both sides are checked before the
    // colours are compared.
    if (options && c.colour) {
      EXPECT_EQ(options->background, c.colour) << c.argument;
    }
  }
  EXPECT_TRUE(parsed({"x", "--sort=number"})->sort_by_number);
  // The later --sort wins, as with /speed.
  EXPECT_FALSE(parsed({"x", "--sort=number", "--sort=name"})->sort_by_number);
  // The value must match as a whole; a longer word that begins with "number" is refused.
  EXPECT_FALSE(parsed({"x", "--sort=numbers"}));
  // Not counted among the five arguments, and only in their -- forms.
  const auto all = parsed(
      {"x", "y", "/pp", "/dither", "/speed=67", "--fit", "--background=102030", "--sort=number"});
  ASSERT_TRUE(all);
  EXPECT_TRUE(all->fit && all->ping_pong && all->dither && all->sort_by_number);
  EXPECT_EQ(all->speed, 67);
  for (const std::string_view other : {"/fit", "-fit"}) {
    const ParseOutcome outcome = parse({"x", other});
    ASSERT_FALSE(outcome.ok()) << other;
    EXPECT_EQ(outcome.error().cause, Cause::usage) << other;
  }
  // After "--" they are names.
  EXPECT_EQ(parsed({"--", "--fit"})->input_pattern, "--FIT.TGA");
}

TEST(ParseCommandLine, HelpAndVersion) {
  // ShowHelp holds 1 when "?" asked for it and 0 for --help or -h. The first argument that settles
  // the outcome wins: --version before "?" shows the version, and a bad speed before "?" is still
  // an error. A "?" after two names is not counted as a third.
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
  // The marks ` { @ [ are the direct neighbours of a, z, A and Z in ASCII, so a range check that
  // is off by one would change one of them.
  EXPECT_EQ(upper_case_copy("az AZ 09 `{@["), "AZ AZ 09 `{@[");
  // Bytes above 0x7F pass through unchanged, whatever letters they stand for in some character
  // set.
  EXPECT_EQ(upper_case_copy("\xe4\xfc\x80\xff"), "\xe4\xfc\x80\xff");
  // The length is given because a plain literal would end at the zero byte; the letter after it
  // must be changed too.
  EXPECT_EQ(upper_case_copy(std::string_view("a\0b", 3)), std::string("A\0B", 3));
}

TEST(DefaultExtension, Cases) {
  // Without force, a name that has a "." in its last component is left alone, even "A." with
  // nothing after it. With force, the text from the last "." on is replaced, so A.B.C becomes
  // A.B.FLI. Dots in folders do not count, and "A..B" gets the extension added instead of
  // replaced.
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
    // The extension is passed with its dot, so an empty name becomes ".FLI".
    EXPECT_EQ(default_extension(c.name, ".FLI", c.force), c.result)
        << c.name << (c.force ? " forced" : "");
  }
}

}  // namespace
}  // namespace zoetra::driver
