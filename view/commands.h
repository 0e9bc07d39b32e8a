// The commands of zoetra-view, kept apart from main() so that tests can run
// them against streams in memory. Each command is one row of the table in
// view/commands.cpp; the dispatcher there parses its command line, answers
// --help and reports usage errors, so a command's body only does its work.
#pragma once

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
// For a body that finds its command line wrong beyond what its row checks:
// the message and the pointer to the command's help; returns kExitUsage.
int report_usage(const Streams& streams, std::string_view command, std::string_view message);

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

enum class PictureFormat { png, tga };

// "frame0000.png" and on: four digits, more when the frame count needs them.
std::string frame_file_name(std::size_t index, std::size_t frames, PictureFormat format);

// `args` are the program's arguments without its name. Returns the exit status.
int run_view(std::span<const std::string_view> args, const Streams& streams);

}  // namespace zoetra::view
