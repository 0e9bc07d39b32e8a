/*
 * Turns a command's arguments into a ParsedLine by the command's own CommandSpec row, and gives
 * the command typed access to the result. Parsing has two stages: the first sorts the arguments
 * into positionals and options with their raw text, the second checks the number of positionals
 * and judges the option values. A request for help returns between the two. The first usage error
 * found ends the parse and is stored in the result. The synopsis and the missing-argument message
 * are built from the same row, so they follow any change to it.
 */
#include "view/command_line.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zoetra::view {

namespace {

// The arrays in a row have a fixed size, and the first empty entry ends the part in use: {"FILE",
// "OUT.png", ""} gives two. An entry placed after a gap would not be seen.
template <typename T, std::size_t N>
std::span<const T> filled(const std::array<T, N>& items) {
  std::size_t n = 0;
  while (n < N && !items[n].empty()) ++n;
  return std::span<const T>(items).first(n);
}

// The span views the row's own array, so an option's address is the same on each call; parse
// relies on this to match the options given with the row.
std::span<const OptionSpec> options_of(const CommandSpec& command) {
  std::size_t n = 0;
  while (n < command.options.size() && !command.options[n].name.empty()) ++n;
  return std::span<const OptionSpec>(command.options).first(n);
}

// "info needs one FILE", "sheet needs a FILE and an OUT.png"
std::string missing_arguments(const CommandSpec& command) {
  const auto names = filled(command.positional);
  std::string text(command.name);
  text.append(" needs ");
  if (names.size() == 1 && !command.last_repeats) return text.append("one ").append(names[0]);
  for (std::size_t i = 0; i < names.size(); ++i) {
    // names[i][0] exists because filled stops at the first empty name. Only capitals are looked
    // for, so a lower-case name would get "a".
    const bool vowel = std::string_view("AEIOU").find(names[i][0]) != std::string_view::npos;
    text.append(i == 0 ? "" : " and ").append(vowel ? "an " : "a ").append(names[i]);
  }
  return text;
}

std::optional<int> parse_count(std::string_view text, int low, int high) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars takes no leading space or plus sign and reports overflow through ec. The test of
  // `end` refuses trailing text, so "12x" is not read as 12.
  if (ec != std::errc{} || end != text.data() + text.size() || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

// "sheet FILE OUT.png [--columns N] [--scale K]"; built by appending, as
// GCC 12 misreads " " + text at -O2 (-Wrestrict).
std::string synopsis(const CommandSpec& command) {
  std::string text(command.name);
  for (const std::string_view name : filled(command.positional)) text.append(" ").append(name);
  if (command.last_repeats) text.append("...");
  for (const OptionSpec& option : options_of(command)) {
    text.append(" [").append(option.name);
    if (option.kind != ValueKind::flag) text.append(" ").append(option.value_name);
    if (option.kind == ValueKind::choice) {
      const auto words = filled(option.choices);
      for (std::size_t i = 0; i < words.size(); ++i)
        text.append(i == 0 ? "" : "|").append(words[i]);
    }
    text.append("]");
  }
  return text;
}

// Parses one command's line against its row (parse_command_line).
class CommandLineParser {
 public:
  explicit CommandLineParser(const CommandSpec& command) : command_(command) {}

  using Parsed = ParsedLine;

  Parsed parse(std::span<const std::string_view> args) const {
    Parsed parsed;
    // Raw text in the order typed; nothing is judged until the whole line is split, so that help
    // can still win over a bad value.
    std::vector<std::pair<const OptionSpec*, std::string_view>> given;
    bool options_done = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string_view arg = args[i];
      // An empty argument and a lone "-" are positionals. After "--" everything is, whatever it
      // starts with.
      if (options_done || arg.size() < 2 || arg[0] != '-') {
        parsed.arguments.positional_.push_back(arg);
        continue;
      }
      if (arg == "--") {
        options_done = true;
        continue;
      }
      // The loop goes on after this, so an unknown option elsewhere on the line is still an error.
      if (arg == "--help" || arg == "-h") {
        parsed.help = true;
        continue;
      }
      std::string_view name = arg;
      std::optional<std::string_view> value;
      // Split at the first '=', so the value may contain others: "--name=a=b" gives "a=b".
      // "--name=" gives an empty value, which is not the same as a missing one.
      if (const auto eq = arg.find('='); eq != std::string_view::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
      }
      const OptionSpec* option = find_option(name);
      if (option == nullptr) return fail(parsed, "unknown option '" + std::string(name) + "'");
      if (option->kind == ValueKind::flag) {
        if (value) return fail(parsed, "option '" + std::string(name) + "' takes no value");
        given.emplace_back(option, std::string_view{});
        continue;
      }
      if (!value) {
        if (i + 1 == args.size()) {
          return fail(parsed, "option '" + std::string(name) + "' needs a value");
        }
        // The next argument is taken whatever it looks like, even with a leading dash, and the
        // increment keeps it from being read again as an option.
        value = args[++i];
      }
      given.emplace_back(option, *value);
    }
    // Returned before the positionals are counted, so that "sheet --help" works without a FILE.
    if (parsed.help) return parsed;

    const std::size_t wanted = filled(command_.positional).size();
    const std::size_t got = parsed.arguments.positional_.size();
    // A repeating last name sets only a minimum; otherwise the count must match exactly, and too
    // many arguments give the same message as too few.
    if (command_.last_repeats ? got < wanted : got != wanted) {
      return fail(parsed, missing_arguments(command_));
    }
    // An option given twice takes its last value; values are judged in the
    // row's order, whatever the order given.
    for (const OptionSpec& option : options_of(command_)) {
      // Searching from the back finds the last use. An earlier value that it replaces is not
      // judged, even if it is a bad one.
      const auto last = std::find_if(given.rbegin(), given.rend(),
                                     [&](const auto& entry) { return entry.first == &option; });
      if (last == given.rend()) continue;
      if (Status taken = take_value(option, last->second, parsed.arguments); !taken) {
        return fail(parsed, taken.error().message);
      }
    }
    return parsed;
  }

 private:
  // Moves out of the caller's `parsed`, so the caller must return at once. What was already set,
  // such as `help`, travels with the error.
  static Parsed fail(Parsed& parsed, std::string error) {
    parsed.usage = Error{std::move(error)};
    return std::move(parsed);
  }

  const OptionSpec* find_option(std::string_view name) const {
    for (const OptionSpec& option : options_of(command_)) {
      if (option.name == name) return &option;
    }
    return nullptr;
  }

  // Stores the value, or fails with a usage error.
  static Status take_value(const OptionSpec& option, std::string_view text, Arguments& arguments) {
    // Each kind stores an entry, a flag with empty text, so that given() can find it. The cases
    // below refuse a bad value or fill in the number.
    Arguments::Value value{option.name, text, 0};
    switch (option.kind) {
      case ValueKind::choice: {
        const auto words = filled(option.choices);
        if (std::find(words.begin(), words.end(), text) == words.end()) {
          std::string list;
          for (std::size_t i = 0; i < words.size(); ++i) {
            list += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + std::string(words[i]);
          }
          // Drops the leading "--" from the name, so a row's option names must start with it.
          // Three words are listed as "a, b or c".
          return Error{"unknown " + std::string(option.name.substr(2)) + " '" + std::string(text) +
                       "' (" + list + ")"};
        }
        break;
      }
      case ValueKind::count: {
        const auto number = parse_count(text, option.low, option.high);
        if (!number) {
          return Error{std::string(option.name) + " takes a number from " +
                       std::to_string(option.low) + " to " + std::to_string(option.high)};
        }
        value.number = *number;
        break;
      }
      case ValueKind::decimal: {
        double number = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
        // The range test is negated on purpose: from_chars accepts "nan", which fails both
        // comparisons and is therefore refused. Written as two "outside" tests, it would get
        // through.
        if (ec != std::errc{} || end != text.data() + text.size() ||
            !(number >= option.real_low && number <= option.real_high)) {
          char range[64];
          std::snprintf(range, sizeof range, " takes a number from %g to %g", option.real_low,
                        option.real_high);
          return Error{std::string(option.name) + range};
        }
        value.real = number;
        break;
      }
      case ValueKind::flag:
      case ValueKind::text:
        break;
    }
    arguments.values_.push_back(value);
    return {};
  }

  // Held by reference, as are the pointers to options kept during a parse, so the row must outlive
  // the parser.
  const CommandSpec& command_;
};

// The parser stores at most one value for each option of the row, so the first match is the one
// that counts.
const Arguments::Value* Arguments::find(std::string_view name) const {
  for (const Value& value : values_) {
    if (value.name == name) return &value;
  }
  return nullptr;
}

std::string_view Arguments::choice(std::string_view name, std::string_view fallback) const {
  const Value* value = find(name);
  return value != nullptr ? value->text : fallback;
}

// Meant for options of kind count. For another kind that was given, `number` is still 0, and that
// is returned instead of the fallback.
int Arguments::count(std::string_view name, int fallback) const {
  const Value* value = find(name);
  return value != nullptr ? value->number : fallback;
}

double Arguments::decimal(std::string_view name, double fallback) const {
  const Value* value = find(name);
  return value != nullptr ? value->real : fallback;
}

// The way to read a flag, whose entry carries no value.
bool Arguments::given(std::string_view name) const {
  return find(name) != nullptr;
}

// For "check" the hint reads 'zoetra-view check --help'; an empty command leaves out the extra
// space and points to the program's general help.
int report_usage(const Streams& streams, std::string_view command, std::string_view message) {
  print_line(streams.err, message);
  streams.err << "Run 'zoetra-view " << command << (command.empty() ? "" : " ")
              << "--help' for usage.\n";
  return kExitUsage;
}

// Returns the exit status so that a caller can print the error and set its result in one
// statement, as run_check does.
int report(const Streams& streams, const Error& error) {
  print_line(streams.err, error.message);
  return kExitFailure;
}

ParsedLine parse_command_line(const CommandSpec& command, std::span<const std::string_view> args) {
  return CommandLineParser(command).parse(args);
}

}  // namespace zoetra::view
