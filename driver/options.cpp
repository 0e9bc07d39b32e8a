/*
 * Turns the argument list into a Request (a run's options, the help or the version) or the first
 * error met. parse_command_line checks how many arguments count, looks ahead for the format, then
 * hands them in order to an ArgumentReader, whose take() sorts each into a "/" option, a table
 * option, a stop or a name. The apply_ functions check one value each and write it into the shared
 * Options record. Only when every argument is read does finish() check the options against each
 * other and work out the final names.
 */
#include "driver/options.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "anim/format.h"
#include "driver/console.h"

namespace zoetra::driver {

namespace {

constexpr std::string_view kNamesFollow = "--";

Error usage_error() {
  return Error{.cause = Cause::usage};
}

// The usage line, and a line that names the argument that is no option.
Error unknown_option(std::string_view argument, std::string_view value_form = {}) {
  Error error = usage_error();
  // With a value form, "--speed" gives "(--speed takes its value after '=', as in --speed=67;
  // ...)"; without one the note only says that the argument is no option.
  error.note = value_form.empty()
                   ? joined("(", argument, " is not an option: zoetra --help lists them)")
                   : joined("(", argument, " takes its value after '=', as in ", value_form,
                            "; zoetra --help lists the options)");
  return error;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The limit follows options.format, so the format must be in the record before the speed is read;
// parse_command_line sees to that with expect_format.
Result<void> apply_speed(std::string_view value, Options& options) {
  const bool flic = options.format != Format::zoetra;
  const std::optional<int> speed = parse_speed(value, flic ? kMaxFlicSpeed : anim::kMaxSpeed);
  if (!speed) {
    Error error = speed_error();
    if (flic) error.note = kFlicSpeedRange;
    return error;
  }
  options.speed = *speed;
  return {};
}

Error option_error(std::string_view message) {
  return Error{.cause = Cause::invalid_option, .note = std::string(message)};
}

// A decimal number of 1 to 5 digits, whole: nothing else in the text.
std::optional<int> whole_number(std::string_view text) {
  // Five digits keep the result at 99999 or less, so it cannot overflow, but callers still check
  // their own range. "00008" gives 8, while the six digits of "000008" are refused.
  if (text.empty() || text.size() > 5) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Matched exactly, in lower case: "FLC" names no format. Both the look-ahead in parse_command_line
// and apply_format use this, so they accept the same names.
std::optional<Format> format_named(std::string_view name) {
  if (name == "zoetra") return Format::zoetra;
  if (name == "flc") return Format::flc;
  if (name == "fli") return Format::fli;
  return std::nullopt;
}

Result<void> apply_format(std::string_view value, Options& options) {
  const std::optional<Format> format = format_named(value);
  if (!format) {
    return option_error(
        "Invalid --format= option.\n(--format=zoetra for our own 15-bit file, flc for an 8-bit "
        "FLC, fli for an 8-bit FLI of 320 x 200)");
  }
  options.format = *format;
  return {};
}

Result<void> apply_depth(std::string_view value, Options& options) {
  const std::optional<int> depth = whole_number(value);
  if (!depth || (*depth != 8 && *depth != 15)) {
    return option_error(
        "Invalid --depth= option.\n(--depth=8 or --depth=15: 15 bits a pixel, with --format=flc)");
  }
  options.depth = *depth;
  // Depth 8 is also the default, so this flag is what tells a typed --depth=8 from no option.
  options.depth_given = true;
  return {};
}

Result<void> apply_size(std::string_view value, Options& options) {
  // The first "x" splits the text: "320x200" gives 320 and 200. In "320x200x1" the height text is
  // "200x1", which whole_number refuses, as it does an empty side.
  const std::size_t x = value.find_first_of("xX");
  const std::optional<int> width =
      x == std::string_view::npos ? std::nullopt : whole_number(value.substr(0, x));
  const std::optional<int> height =
      x == std::string_view::npos ? std::nullopt : whole_number(value.substr(x + 1));
  // whole_number lets 0 and anything up to 99999 through, so both ends are tested here: "0x200"
  // and "70000x200" fail.
  if (!width || !height || *width < 1 || *height < 1 || *width > 65535 || *height > 65535) {
    return option_error(
        "Invalid --size=WxH option.\n(W and H are 1 to 65535 pixels, as in --size=320x200)");
  }
  options.size = std::pair{*width, *height};
  return {};
}

// "clip" and "frame" are taken as keywords, so a palette file of that name has to be typed with a
// folder, as in "./clip". Any other text that is not empty is kept as a file name, and nothing
// here looks for the file.
Result<void> apply_palette(std::string_view value, Options& options) {
  options.palette_given = true;
  if (value == "clip") {
    options.palette = PaletteSource::clip;
  } else if (value == "frame") {
    options.palette = PaletteSource::frame;
  } else if (value.empty()) {
    return option_error(
        "Invalid --palette= option.\n(--palette=clip, --palette=frame or --palette=FILE, a "
        ".gpl, .pal, .act, PNG or GIF file)");
  } else {
    options.palette = PaletteSource::file;
    options.palette_file = std::string(value);
  }
  return {};
}

Result<void> apply_transparent(std::string_view value, Options& options) {
  const std::optional<int> index = whole_number(value);
  // whole_number gives no negative values, so only the upper end needs a test. Index 0 is valid,
  // which is why absence is an empty optional and not a zero.
  if (!index || *index > 255) {
    return option_error("Invalid --transparent=N option.\n(N is a palette index, 0 to 255)");
  }
  options.transparent = *index;
  return {};
}

// The combinations the members do not take, found once every option is read.
Result<void> check_combination(const Options& options) {
  const bool flc = options.format == Format::flc;
  if (options.depth == 15 && !flc) {
    return option_error("--depth=15 needs --format=flc.\n(a 15-bit file of the family is an FLC)");
  }
  if (options.size && !flc) {
    return option_error(
        "--size= needs --format=flc.\n(an FLI is 320 x 200, our own file 640 x 480)");
  }
  // Depth is 8 by default for our own format too, so the format has to be tested as well.
  // --format=flc --depth=15 passes the checks above but is not eight-bit, so --palette= is refused
  // with it.
  const bool eight_bit = options.format != Format::zoetra && options.depth == 8;
  // Tests the flag and not the palette member, which holds PaletteSource::clip even when no option
  // was given.
  if (options.palette_given && !eight_bit) {
    return option_error(
        "--palette= needs --format=flc or --format=fli at 8 bits.\n(the other files have no "
        "palette)");
  }
  if (options.transparent && !eight_bit) {
    return option_error(
        "--transparent= needs --format=flc or --format=fli at 8 bits.\n(the other files have no "
        "palette)");
  }
  return {};
}

enum class Switch { ping_pong, speed, dither };

struct OptionEntry {
  std::string_view text;  // compared with the argument's first characters, in capitals
  Switch effect;
};

// Tried in this order: the first whose text begins the argument wins.
constexpr std::array<OptionEntry, 3> kOptionTable = {{
    {"/PP", Switch::ping_pong},
    {"/SPEED=", Switch::speed},
    {"/DITHER", Switch::dither},
}};

// Applies one "/" option argument; the usage error when it names no option.
Result<void> apply_slash_option(std::string_view argument, Options& options) {
  // Capitals replace letters one for one, so positions in the copy fit the argument too:
  // "/Speed=67" matches the seven characters of "/SPEED=", and the value "67" is cut from the
  // argument at 7.
  const std::string upper = upper_case_copy(argument);
  const auto entry = std::find_if(kOptionTable.begin(), kOptionTable.end(),
                                  [&](const OptionEntry& e) { return upper.starts_with(e.text); });
  if (entry == kOptionTable.end()) return unknown_option(argument);
  switch (entry->effect) {
    case Switch::ping_pong:
      options.ping_pong = true;
      break;
    case Switch::speed:
      // The value is read as typed, after the "=".
      return apply_speed(argument.substr(entry->text.size()), options);
    case Switch::dither:
      options.dither = true;
      break;
  }
  return {};
}

// The value 0 to 15 of a digit in either case, or -1 for any other character; 0 is a proper digit,
// so callers test for a negative result.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Result<void> apply_background(std::string_view value, Options& options) {
  // Stored before it is tested: a refused value leaves the member empty, and the error returned
  // here ends the parse.
  options.background = parse_background(value);
  if (!options.background) return Error{.cause = Cause::invalid_background};
  return {};
}

Result<void> apply_sort(std::string_view value, Options& options) {
  if (value == "number") {
    options.sort_by_number = true;
  } else if (value == "name") {
    // Written out although it is the default, so that a later --sort=name undoes an earlier
    // --sort=number.
    options.sort_by_number = false;
  } else {
    return Error{.cause = Cause::invalid_sort};
  }
  return {};
}

// The options of the Linux form, matched whole: a text ending in "=" takes
// the rest of the argument as its value. `counted` options count among the
// arguments allowed, as their "/" forms do; the others, which have only
// this form, come on top.
struct LongOption {
  std::string_view text;
  bool counted;
  // A plain function pointer, which lambdas without captures convert to, so the table can be
  // constexpr. It receives what follows the text, which is empty for an option matched whole.
  Result<void> (*apply)(std::string_view value, Options& options);
};

Result<void> set_quiet(std::string_view, Options& o) {
  o.quiet = true;
  return {};
}

// The size must equal the number of entries. A spare element would have an empty text, which an
// empty argument would match, and a null function to call. The order is free, since no argument
// matches two entries.
constexpr std::array<LongOption, 13> kLongOptions = {{
    {"--pp", true,
     [](std::string_view, Options& o) -> Result<void> {
       o.ping_pong = true;
       return {};
     }},
    {"--dither", true,
     [](std::string_view, Options& o) -> Result<void> {
       o.dither = true;
       return {};
     }},
    {"--speed=", true, apply_speed},
    {"--fit", false,
     [](std::string_view, Options& o) -> Result<void> {
       o.fit = true;
       return {};
     }},
    {"--background=", false, apply_background},
    {"--sort=", false, apply_sort},
    {"-q", false, set_quiet},
    {"--quiet", false, set_quiet},
    {"--format=", false, apply_format},
    {"--depth=", false, apply_depth},
    {"--size=", false, apply_size},
    {"--palette=", false, apply_palette},
    {"--transparent=", false, apply_transparent},
}};

// Case counts here, and "--ppx" is not "--pp", unlike the "/" forms. The pointer leads into the
// constant table, so it stays valid; null means no such option.
const LongOption* long_option(std::string_view argument) {
  const auto found = std::find_if(kLongOptions.begin(), kLongOptions.end(), [&](const auto& o) {
    return o.text.ends_with('=') ? argument.starts_with(o.text) : argument == o.text;
  });
  return found == kLongOptions.end() ? nullptr : &*found;
}

// The usage error of an argument beginning with "-" that is no option; a
// value option without its "=" (--speed 67) is shown in its right form.
Error not_an_option(std::string_view argument) {
  for (const LongOption& option : kLongOptions) {
    // Drops the "=" from the table's text for the comparison, so "--speed" finds "--speed=". The
    // example falls back to the bare text, such as "--depth=", for options without one of their
    // own.
    if (option.text.ends_with('=') && option.text.substr(0, option.text.size() - 1) == argument) {
      const std::string_view example = argument == "--speed"        ? "--speed=67"
                                       : argument == "--background" ? "--background=000000"
                                       : argument == "--sort"       ? "--sort=number"
                                                                    : option.text;
      return unknown_option(argument, example);
    }
  }
  return unknown_option(argument);
}

// "/a/b" names a file; "/pp" is an option.
bool is_path(std::string_view argument) {
  // The search starts behind the leading "/", so only a second one makes a path. A file directly
  // under the root, "/clip.tga", is therefore read as an option unless "--" comes before it.
  return argument.size() > 1 && argument.find('/', 1) != std::string_view::npos;
}

// The folder part of a name as typed, empty without one.
std::string folder_of(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(name.substr(0, slash + 1));
}

// The arguments that count among the 1 to 5 allowed: all but "--" and the
// options that come on top, which are options only before a "--".
std::size_t counted_arguments(std::span<const std::string_view> arguments) {
  // Only the first "--" separates; what follows it counts, whatever it looks like. For "--fit a --
  // --fit" that is 4 arguments, less the separator and the first --fit, so 2.
  const auto separator = std::find(arguments.begin(), arguments.end(), kNamesFollow);
  const auto extra = std::count_if(arguments.begin(), separator, [](std::string_view a) {
    const LongOption* option = long_option(a);
    return option != nullptr && !option->counted;
  });
  return arguments.size() - (separator != arguments.end() ? 1 : 0) -
         static_cast<std::size_t>(extra);
}

// Reads the arguments one by one into the options record and the two names.
class ArgumentReader {
 public:
  // What an argument asks for beyond the options record.
  enum class Stop { none, short_help, help, version };

  // The order of the tests matters: each option branch returns, so what reaches the end is a name.
  // After "--" the whole block is skipped, and a second "--" is a name itself.
  Result<Stop> take(std::string_view argument) {
    if (!names_only_) {
      if (argument == kNamesFollow) {
        names_only_ = true;
        return Stop::none;
      }
      if (argument.starts_with('/') && !is_path(argument)) {
        if (auto applied = apply_slash_option(argument, options_); !applied) {
          return applied.error();
        }
        return Stop::none;
      }
      // A stop ends the reading at once: "--help --bogus" shows the help, but "--bogus --help" is
      // a usage error.
      if (argument == "?") return Stop::short_help;
      if (argument == "--help" || argument == "-h") return Stop::help;
      if (argument == "--version") return Stop::version;
      if (const LongOption* option = long_option(argument)) {
        if (auto applied = option->apply(argument.substr(option->text.size()), options_);
            !applied) {
          return applied.error();
        }
        return Stop::none;
      }
      // Comes after the table, so known options are gone by now; a lone "-" is refused here as
      // well.
      if (argument.starts_with('-')) return not_an_option(argument);
    }
    // Tests whether a name was given, not whether it has text, so an empty argument takes a place
    // too. A third name is a usage error.
    if (!input_) {
      input_ = argument;
    } else if (!output_) {
      output_ = argument;
    } else {
      return usage_error();
    }
    return Stop::none;
  }

  // The member's speed limit applies to a /speed= before --format= too.
  void expect_format(Format format) { options_.format = format; }

  // The options record with both names in capitals and their extensions.
  Result<Options> finish() && {
    // Moves the record out of the reader, so finish() can be called only once, on a reader that is
    // done with.
    Options options = std::move(options_);
    if (Result<void> combined = check_combination(options); !combined) return combined.error();
    const std::string_view extension = output_extension(options.format);
    // ZOETRA.FLI, or ZOETRA.FLC for an FLC.
    const std::string fallback =
        default_extension(std::string(kFallbackOutputName), extension, true);
    const std::string typed_input = upper_case_copy(input_.value_or(""));
    options.input_pattern = default_extension(typed_input, kInputExtension, false);
    // Without force, default_extension either returns the name unchanged or appends, so a
    // difference means that the extension was added.
    options.default_input_extension = options.input_pattern != typed_input;
    options.output_name =
        output_ ? default_extension(upper_case_copy(*output_), extension, false) : fallback;
    // Input and output both typed "a.tga" are A.TGA, and forcing makes the output A.FLI. With
    // "a.fli" twice, forcing changes nothing, so the next step takes the fall-back name. Both
    // names are in capitals by now, so case does not tell them apart.
    if (options.input_pattern == options.output_name) {
      options.output_name = default_extension(options.output_name, extension, true);
    }
    if (options.input_pattern == options.output_name) options.output_name = fallback;
    // Still equal (the input is ZOETRA.FLI itself): creating the output would
    // empty the input.
    if (options.input_pattern == options.output_name) return usage_error();
    options.input_folder = folder_of(input_.value_or(""));
    // The fall-back name has no folder.
    if (output_ && options.output_name != fallback) {
      options.output_folder = folder_of(*output_);
    }
    return options;
  }

 private:
  Options options_;
  // Views into the caller's texts, not copies: those must outlive the reader. They keep the typed
  // case, which folder_of needs after the capitals are made.
  std::optional<std::string_view> input_;
  std::optional<std::string_view> output_;
  bool names_only_ = false;
};

}  // namespace

std::optional<picture::Rgb> parse_background(std::string_view value) {
  // #RRGGBB too: the form colour pickers copy.
  if (value.starts_with('#')) value.remove_prefix(1);
  if (value.size() != 6) return std::nullopt;
  std::array<std::uint8_t, 3> rgb{};
  for (std::size_t i = 0; i < 6; ++i) {
    const int digit = hex_digit(value[i]);
    if (digit < 0) return std::nullopt;
    // Two digits make a byte, the high one first: "FF8000" gives 15, then 15 * 16 + 15 = 255, then
    // 128 and 0.
    rgb[i / 2] = static_cast<std::uint8_t>(rgb[i / 2] << 4 | digit);
  }
  return picture::Rgb{rgb[0], rgb[1], rgb[2]};
}

Error speed_error() {
  return Error{.cause = Cause::invalid_speed};
}

std::string upper_case_copy(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upper_case(c);
  return out;
}

std::string default_extension(std::string_view name, std::string_view extension, bool force) {
  // Dots in folders must not count: in "ART.V2/CLIP" only "CLIP" is searched, so the extension is
  // appended.
  const std::size_t slash = name.rfind('/');
  const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  const std::string_view last = name.substr(start);
  std::string out(name);
  const std::size_t first_dot = last.find('.');
  if (first_dot == std::string_view::npos) return out.append(extension);
  if (!force) return out;
  const std::size_t last_dot = last.rfind('.');
  // True when the last dot directly follows the first: "A..TGA" becomes "A..TGA.FLI". "A.B.TGA"
  // goes on and becomes "A.B.FLI".
  if (last_dot == first_dot + 1) return out.append(extension);
  // last_dot counts from the start of the last component, so start is added to cut the whole name
  // in the right place.
  out.resize(start + last_dot);
  return out.append(extension);
}

std::string_view output_extension(Format format) {
  return format == Format::flc ? kFlcExtension : kOutputExtension;
}

std::optional<int> parse_speed(std::string_view text, int most) {
  std::size_t at = 0;
  while (at < text.size() && is_space(text[at])) ++at;
  bool negative = false;
  // Takes one sign at most: in "+-5" the digits end before they begin, which gives 0.
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  // Saturates just above the limit, so no number of digits can overflow.
  int value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    // With a limit of 200, "9999" goes 9, 99, 201, 201. The result stays above the limit, so the
    // range test still refuses it.
    value = std::min(value * 10 + (text[at] - '0'), most + 1);
  }
  if (negative) value = -value;
  if (value < 0 || value > most) return std::nullopt;
  return value;
}

ParseOutcome parse_command_line(std::span<const std::string_view> arguments) {
  const std::size_t counted = counted_arguments(arguments);
  // Tested before any argument is read, so too many arguments are a usage error even with --help
  // among them.
  if (counted < 1 || counted > kMaxArguments) return usage_error();
  ArgumentReader reader;
  // The last --format= that names a member, before any "--".
  for (const std::string_view argument : arguments) {
    if (argument == kNamesFollow) break;
    if (argument.starts_with("--format=")) {
      // 9 is the length of "--format=". An unknown name is passed over here and reported by take()
      // when its turn comes. Without this look-ahead, "/speed=1000 --format=flc" would be held to
      // the limit of our own format.
      if (const auto format = format_named(argument.substr(9))) reader.expect_format(*format);
    }
  }
  for (const std::string_view argument : arguments) {
    const Result<ArgumentReader::Stop> taken = reader.take(argument);
    if (!taken) return taken.error();
    // A stop returns before finish(), so "--depth=15 --help" shows the help although that depth
    // needs --format=flc.
    switch (*taken) {
      case ArgumentReader::Stop::none:
        break;
      case ArgumentReader::Stop::short_help:
        return ParseOutcome(std::in_place, std::in_place_type<ShowHelp>, ShowHelp{1});
      case ArgumentReader::Stop::help:
        return ParseOutcome(std::in_place, std::in_place_type<ShowHelp>, ShowHelp{0});
      case ArgumentReader::Stop::version:
        return ParseOutcome(std::in_place, std::in_place_type<ShowVersion>);
    }
  }
  Result<Options> options = std::move(reader).finish();
  if (!options) return options.error();
  return Request{std::move(*options)};
}

}  // namespace zoetra::driver
