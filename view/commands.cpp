/*
 * Turns the program's arguments into one action and an exit status. The first word is tried as a
 * program-wide request (help or version), then looked up in a table of command rows. The rest of
 * the line is parsed against the row found, and the row's body runs only if that parse neither
 * asks for help nor fails. The help texts are built from the same rows.
 */
#include "view/commands.h"

#include <array>
#include <ostream>
#include <string>

#ifndef ZOETRA_VERSION
#error "ZOETRA_VERSION must name the project version"
#endif

namespace zoetra::view {

namespace {

// Joined at compile time, so ZOETRA_VERSION has to be a string literal, quotes included.
constexpr std::string_view kVersionLine = "zoetra-view " ZOETRA_VERSION "\n";

// Holds addresses, which are constants even though the rows are defined in other files. A new row
// needs its entry here and the array's size raised.
constexpr std::array<const CommandSpec*, 6> kCommands = {
    &kCheckCommand, &kInfoCommand, &kExtractCommand, &kSheetCommand, &kPlayCommand, &kExportCommand,
};

// Matches the whole name exactly; null means no such command, which callers report as a usage
// error.
const CommandSpec* find_command(std::string_view name) {
  for (const CommandSpec* command : kCommands) {
    if (command->name == name) return command;
  }
  return nullptr;
}

// A synopsis and its summary, the summary in a column of its own.
void help_line(std::ostream& out, std::string_view synopsis, std::string_view summary) {
  constexpr std::size_t kSummaryColumn = 36;
  std::string line = "  " + std::string(synopsis);
  // The 1 keeps a space before the summary: a 33-character synopsis makes 35 with its indent and
  // still fits, while 34 characters take a line of their own.
  if (line.size() + 1 > kSummaryColumn) {
    out << line << "\n";
    line.clear();
  }
  line.resize(kSummaryColumn, ' ');
  out << line << summary << "\n";
}

void program_help(std::ostream& out) {
  out << "Usage: zoetra-view COMMAND [ARGUMENTS]\n"
         "\n"
         "Reads the animation files that zoetra writes, and FLI and FLC files (the\n"
         "8-bit members of the same family) at their own size and palette.\n"
         "\n"
         "Commands:\n";
  for (const CommandSpec* command : kCommands) help_line(out, synopsis(*command), command->summary);
  help_line(out, "help [COMMAND]", "show this text or a command's");
  help_line(out, "--version", "show the program's version");
  out << "\n"
         "Run 'zoetra-view COMMAND --help' for the details of a command.\n"
         "\n"
         "Exit status: 0 when all went well; 1 when a file is damaged, cannot be\n"
         "read or its output cannot be written; 2 when the command line is wrong.\n";
}

void command_help(std::ostream& out, const CommandSpec& command) {
  out << "Usage: zoetra-view " << synopsis(command) << "\n\n" << command.details;
}

}  // namespace

int run_view(std::span<const std::string_view> args, const Streams& streams) {
  if (args.empty()) {
    // Nothing was asked for, so the help goes to the error stream and the status is 2.
    program_help(streams.err);
    return kExitUsage;
  }
  const std::string_view first = args[0];
  if (first == "--help" || first == "-h") {
    program_help(streams.out);
    return kExitOk;
  }
  if (first == "--version") {
    streams.out << kVersionLine;
    return kExitOk;
  }
  if (first == "help") {
    if (args.size() == 1) {
      program_help(streams.out);
      return kExitOk;
    }
    // Words after the command's name are ignored here.
    const CommandSpec* command = find_command(args[1]);
    if (command == nullptr) {
      return report_usage(streams, "", "no command '" + std::string(args[1]) + "'");
    }
    command_help(streams.out, *command);
    return kExitOk;
  }
  const CommandSpec* command = find_command(first);
  if (command == nullptr) {
    return report_usage(streams, "", "no command '" + std::string(first) + "'");
  }
  const ParsedLine parsed = parse_command_line(*command, args.subspan(1));
  // Tested before the usage status, so `sheet --help` prints help and returns 0 although its FILE
  // is absent.
  if (parsed.help) {
    command_help(streams.out, *command);
    return kExitOk;
  }
  if (!parsed.usage) return report_usage(streams, command->name, parsed.usage.error().message);
  return command->run(parsed.arguments, streams);
}

}  // namespace zoetra::view
