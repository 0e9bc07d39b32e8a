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
  error.note = value_form.empty()
                   ? joined("(", argument, " is not an option: zoetra --help lists them)")
                   : joined("(", argument, " takes its value after '=', as in ", value_form,
                            "; zoetra --help lists the options)");
  return error;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

Result<void> apply_speed(std::string_view value, Options& options) {
  const std::optional<int> speed = parse_speed(value);
  if (!speed) return speed_error();
  options.speed = *speed;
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

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Result<void> apply_background(std::string_view value, Options& options) {
  options.background = parse_background(value);
  if (!options.background) return Error{.cause = Cause::invalid_background};
  return {};
}

Result<void> apply_sort(std::string_view value, Options& options) {
  if (value == "number") {
    options.sort_by_number = true;
  } else if (value == "name") {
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
  Result<void> (*apply)(std::string_view value, Options& options);
};

Result<void> set_quiet(std::string_view, Options& o) {
  o.quiet = true;
  return {};
}

constexpr std::array<LongOption, 8> kLongOptions = {{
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
}};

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
      if (argument.starts_with('-')) return not_an_option(argument);
    }
    if (!input_) {
      input_ = argument;
    } else if (!output_) {
      output_ = argument;
    } else {
      return usage_error();
    }
    return Stop::none;
  }

  // The options record with both names in capitals and their extensions.
  Result<Options> finish() && {
    Options options = std::move(options_);
    const std::string typed_input = upper_case_copy(input_.value_or(""));
    options.input_pattern = default_extension(typed_input, kInputExtension, false);
    options.default_input_extension = options.input_pattern != typed_input;
    options.output_name =
        output_ ? default_extension(upper_case_copy(*output_), kOutputExtension, false)
                : std::string(kFallbackOutputName);
    if (options.input_pattern == options.output_name) {
      options.output_name = default_extension(options.output_name, kOutputExtension, true);
    }
    if (options.input_pattern == options.output_name) options.output_name = kFallbackOutputName;
    // Still equal (the input is ZOETRA.FLI itself): creating the output would
    // empty the input.
    if (options.input_pattern == options.output_name) return usage_error();
    options.input_folder = folder_of(input_.value_or(""));
    // The fall-back name has no folder.
    if (output_ && options.output_name != kFallbackOutputName) {
      options.output_folder = folder_of(*output_);
    }
    return options;
  }

 private:
  Options options_;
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
  const std::size_t slash = name.rfind('/');
  const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  const std::string_view last = name.substr(start);
  std::string out(name);
  const std::size_t first_dot = last.find('.');
  if (first_dot == std::string_view::npos) return out.append(extension);
  if (!force) return out;
  const std::size_t last_dot = last.rfind('.');
  if (last_dot == first_dot + 1) return out.append(extension);
  out.resize(start + last_dot);
  return out.append(extension);
}

std::optional<int> parse_speed(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && is_space(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  // Saturates just above the limit, so no number of digits can overflow.
  int value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    value = std::min(value * 10 + (text[at] - '0'), int{anim::kMaxSpeed} + 1);
  }
  if (negative) value = -value;
  if (value < 0 || value > anim::kMaxSpeed) return std::nullopt;
  return value;
}

ParseOutcome parse_command_line(std::span<const std::string_view> arguments) {
  const std::size_t counted = counted_arguments(arguments);
  if (counted < 1 || counted > kMaxArguments) return usage_error();
  ArgumentReader reader;
  for (const std::string_view argument : arguments) {
    const Result<ArgumentReader::Stop> taken = reader.take(argument);
    if (!taken) return taken.error();
    switch (*taken) {
      case ArgumentReader::Stop::none:
        break;
      case ArgumentReader::Stop::short_help:
        return Request{ShowHelp{1}};
      case ArgumentReader::Stop::help:
        return Request{ShowHelp{0}};
      case ArgumentReader::Stop::version:
        return Request{ShowVersion{}};
    }
  }
  Result<Options> options = std::move(reader).finish();
  if (!options) return options.error();
  return Request{std::move(*options)};
}

}  // namespace zoetra::driver
