// A command of zoetra-view as the dispatcher (view/commands.cpp) knows it:
// its row (name, arguments, options with their kind of value, help text),
// the command line parsed against that row, and how its body reports.
// Each command defines its row beside its body, in a file of its own.
#pragma once

#include <array>
#include <cstddef>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "view/error.h"

namespace zoetra::view {

enum ExitStatus : int {
  kExitOk = 0,
  kExitFailure = 1,  // a file is damaged, cannot be read, or output cannot be written
  kExitUsage = 2,    // the command line is wrong
};

// Where a command prints: the viewer's own three streams.
struct Streams {
  std::ostream& out;  // results
  std::ostream& err;  // error messages
  // Where progress goes; null keeps long work quiet (the program passes a
  // stream only when it is a terminal).
  std::ostream* progress = nullptr;
};

// Prints "zoetra-view: MESSAGE" on the error stream; returns kExitFailure.
int report(const Streams& streams, const Error& error);
// A wrong command line: the message and the pointer to the help of
// `command` (the program's help when empty); returns kExitUsage. For a body
// that finds its command line wrong beyond what its row checks.
int report_usage(const Streams& streams, std::string_view command, std::string_view message);

enum class ValueKind {
  choice,   // one of the listed words
  count,    // a whole number from `low` to `high`
  decimal,  // a number, fractions allowed, from `real_low` to `real_high`
  flag,     // no value: given or not
  text,     // any word, for the body to judge: a file's name or one of its words
};

struct OptionSpec {
  std::string_view name;  // "--format"; given as "--format tga" or "--format=tga"
  ValueKind kind = ValueKind::choice;
  std::string_view value_name = {};  // shown in usage for a count: "--scale K"
  std::array<std::string_view, 8> choices = {};
  int low = 0;
  int high = 0;
  double real_low = 0;
  double real_high = 0;
};

constexpr OptionSpec choice_option(std::string_view name, std::array<std::string_view, 8> choices) {
  return {name, ValueKind::choice, {}, choices};
}

constexpr OptionSpec count_option(std::string_view name, std::string_view value_name, int low,
                                  int high) {
  return {name, ValueKind::count, value_name, {}, low, high};
}

constexpr OptionSpec decimal_option(std::string_view name, std::string_view value_name, double low,
                                    double high) {
  return {name, ValueKind::decimal, value_name, {}, 0, 0, low, high};
}

constexpr OptionSpec flag_option(std::string_view name) {
  return {name, ValueKind::flag};
}

constexpr OptionSpec text_option(std::string_view name, std::string_view value_name) {
  return {name, ValueKind::text, value_name};
}

// A command line as the dispatcher hands it to a command's body: the right
// number of positional arguments, and option values already checked against
// their row (a count within its range, a choice among its words).
class Arguments {
 public:
  std::string_view operator[](std::size_t i) const { return positional_[i]; }
  std::span<const std::string_view> positional() const { return positional_; }

  // The value of option `name`, or `fallback` when it was not given.
  std::string_view choice(std::string_view name, std::string_view fallback) const;
  int count(std::string_view name, int fallback) const;
  double decimal(std::string_view name, double fallback) const;
  // For an option without a value: whether it was given.
  bool given(std::string_view name) const;

 private:
  friend class CommandLineParser;

  struct Value {
    std::string_view name;
    std::string_view text;
    int number = 0;
    double real = 0;
  };
  const Value* find(std::string_view name) const;

  std::vector<std::string_view> positional_;
  std::vector<Value> values_;  // one for each option given
};

// A command's row. A new command is one row, defined beside its body in
// the command's own file and listed in the dispatcher's table: its name,
// positional argument names (`last_repeats` for "FILE..."), options with
// their kind of value, a one-line summary for the program's help, the help
// text below its usage line, and a body that reports its failures with
// report() (report_usage() for a value its row cannot judge). Parsing,
// --help, `help CMD`, usage errors and the program's help all follow from
// the row. A new kind of value is one ValueKind, with its cases in
// command_line.cpp; more options or positionals than a row holds, a larger
// array.
struct CommandSpec {
  std::string_view name;
  std::array<std::string_view, 3> positional = {};  // names, in order
  bool last_repeats = false;                        // "FILE...": one or more of the last
  std::array<OptionSpec, 10> options = {};
  std::string_view summary;  // one line for the program's help
  std::string_view details;  // the command's help after its usage line
  int (*run)(const Arguments&, const Streams&) = nullptr;
};

// What a command line comes to against its row.
struct ParsedLine {
  Arguments arguments;
  bool help = false;  // --help or -h was given
  Status usage;       // fails with what is wrong with the line
};

// Options may stand anywhere after the command, as "--name value" or
// "--name=value"; "--" ends them. Help asked for anywhere before a wrong
// option wins over every other fault of the line.
ParsedLine parse_command_line(const CommandSpec& command, std::span<const std::string_view> args);

// "sheet FILE OUT.png [--columns N] [--scale K]"
std::string synopsis(const CommandSpec& command);

}  // namespace zoetra::view
